// The title and notes as typed, sent together after a pause in typing. The
// typed text stays on screen until the service has taken it, and stays as the
// draft when it refuses, so a failed save loses nothing.
import { useCallback, useEffect, useRef, useState } from "react";

export interface TextDraft {
  title: string;
  notes: string;
}

export const DRAFT_PAUSE_MS = 800;

/** `save` answers true once the service has the text. */
export function useTextDraft(taskId: string, save: (id: string, draft: TextDraft) => Promise<boolean>) {
  const [draft, setDraft] = useState<TextDraft | null>(null);
  const draftRef = useRef(draft);
  draftRef.current = draft;
  const sending = useRef<TextDraft | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const saveRef = useRef(save);
  saveRef.current = save;

  const flush = useCallback(() => {
    clearTimeout(timer.current);
    const d = draftRef.current;
    if (!d || sending.current === d) return;
    sending.current = d;
    void saveRef.current(taskId, d).then((saved) => {
      if (sending.current === d) sending.current = null;
      // Text typed meanwhile is a newer draft and stays.
      if (saved && draftRef.current === d) {
        draftRef.current = null;
        setDraft(null);
      }
    });
  }, [taskId]);
  // Another task, or the panel gone: what was typed goes out, and the next task starts clean.
  useEffect(() => () => {
    flush();
    draftRef.current = null;
    setDraft(null);
  }, [flush]);

  const edit = useCallback((next: TextDraft) => {
    draftRef.current = next;
    setDraft(next);
    clearTimeout(timer.current);
    timer.current = setTimeout(flush, DRAFT_PAUSE_MS);
  }, [flush]);

  return { draft, edit, flush };
}
