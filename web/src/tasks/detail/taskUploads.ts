// Files going into a task's Space: each starts at once, shows its progress and
// can be retried or cancelled; leaving cancels whatever still runs.
import { useCallback, useEffect, useRef, useState } from "react";
import { ApiError } from "../../app/api/errors.js";
import { apiPost } from "../../app/api/request.js";
import { call } from "../../app/bridge/commands.js";
import { isShell } from "../../app/bridge/ipc.js";
import { fileKindOfMime } from "../../app/format/index.js";
import { fileNameProblem } from "../../app/names/index.js";
import { UPLOAD_FAILED_MESSAGE, UPLOAD_REFUSED_MESSAGE, workspaceUpload } from "../../app/uploads/index.js";

export const COMMENT_FILES_MAX = 10;
export const FILE_BYTES_MAX = 524_288_000;
export const TOO_MANY_FILES = "Attach up to 10 files to one comment.";
export const BAD_FILE_SIZE = "Choose non-empty files up to 500 MB each.";
export const UPLOAD_FAILED = "Upload failed. Try again.";

/** Why a batch of files cannot join a comment that already holds `held`; a refused batch adds nothing. */
export function commentBatchProblem(held: number, files: readonly Pick<File, "size" | "name">[]): string | null {
  if (held + files.length > COMMENT_FILES_MAX) return TOO_MANY_FILES;
  const named = files.map((f) => fileNameProblem(f.name)).find((p) => p !== null);
  if (named) return named;
  if (files.some((f) => f.size <= 0 || f.size > FILE_BYTES_MAX)) return BAD_FILE_SIZE;
  return null;
}

/** The service's own sentence, or the upload client's "keeps failing" or "refused" one; anything else is the plain failure. */
export function uploadErrorText(e: unknown): string {
  if (e instanceof ApiError && e.message) return e.message;
  return e instanceof Error && (e.message === UPLOAD_FAILED_MESSAGE || e.message === UPLOAD_REFUSED_MESSAGE) ? e.message : UPLOAD_FAILED;
}

/** Sends one file into the task's Space (or the Main area) and answers its attachment id. */
export function uploadToSpace(projectKey: string, space: string, file: File, onProgress: (sent: number) => void, signal?: AbortSignal): Promise<string> {
  return workspaceUpload(projectKey, file, onProgress, signal, (path, body) => apiPost(path, body), fileKindOfMime, undefined, space);
}

/** The shell's clipboard picture as a file, or null when it holds none. */
export async function shellClipboardPicture(now = Date.now()): Promise<File | null> {
  if (!isShell()) return null;
  try {
    const bytes = await call("clipboard_image");
    if (!(bytes instanceof ArrayBuffer) || bytes.byteLength === 0) return null;
    return new File([bytes], `Screenshot-${now}.png`, { type: "image/png" });
  } catch {
    return null;
  }
}

export const CLIPBOARD_WAIT_MS = 150;

/**
 * Inside the shell a paste of a bare picture may raise no paste event at all:
 * after Control+V without one, the shell's clipboard picture is asked for.
 */
export function useShellPicturePaste(take: (files: File[]) => void) {
  const pastes = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const takeRef = useRef(take);
  takeRef.current = take;
  useEffect(() => () => clearTimeout(timer.current), []);
  /** Call on every paste event. */
  const pasted = useCallback(() => {
    pastes.current += 1;
    clearTimeout(timer.current);
  }, []);
  const keyDown = useCallback((e: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean; shiftKey: boolean }) => {
    if (!isShell() || !(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey || e.key.toLowerCase() !== "v") return;
    const seen = pastes.current;
    clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      if (pastes.current === seen) void shellClipboardPicture().then((picture) => picture && takeRef.current([picture]));
    }, CLIPBOARD_WAIT_MS);
  }, []);
  return { pasted, keyDown };
}

/** Files a paste carries, and whether it held anything else (text or HTML). */
export function pastedFiles(data: DataTransfer): { files: File[]; other: boolean } {
  const files = data.files.length > 0
    ? [...data.files]
    : [...data.items].filter((i) => i.kind === "file").map((i) => i.getAsFile()).filter((f): f is File => f !== null);
  return { files, other: data.getData("text/plain") !== "" || data.getData("text/html") !== "" };
}

export interface DraftFile {
  key: string;
  file: File;
  sent: number;
  state: "uploading" | "ready" | "error";
  attachmentId?: string;
  error?: string;
}

/** The files of one comment draft. */
export function useDraftFiles(projectKey: string, space: string) {
  const [items, setItems] = useState<DraftFile[]>([]);
  const running = useRef(new Map<string, AbortController>());
  const patch = useCallback((key: string, change: Partial<DraftFile>) => setItems((list) => list.map((i) => (i.key === key ? { ...i, ...change } : i))), []);

  const start = useCallback((item: DraftFile) => {
    const controller = new AbortController();
    running.current.set(item.key, controller);
    uploadToSpace(projectKey, space, item.file, (sent) => !controller.signal.aborted && patch(item.key, { sent }), controller.signal).then(
      (id) => !controller.signal.aborted && patch(item.key, { state: "ready", sent: item.file.size, attachmentId: id }),
      (e: unknown) => !controller.signal.aborted && patch(item.key, { state: "error", error: uploadErrorText(e) }),
    ).finally(() => running.current.get(item.key) === controller && running.current.delete(item.key));
  }, [patch, projectKey, space]);

  const held = useRef(0);
  held.current = items.length;
  /** Starts the batch, or answers why it was refused. */
  const add = useCallback((files: readonly File[]): string | null => {
    const problem = commentBatchProblem(held.current, files);
    if (problem) return problem;
    const added = files.map((file) => ({ key: crypto.randomUUID(), file, sent: 0, state: "uploading" as const }));
    held.current += added.length;
    setItems((list) => [...list, ...added]);
    added.forEach(start);
    return null;
  }, [start]);

  const remove = useCallback((key: string) => {
    running.current.get(key)?.abort();
    running.current.delete(key);
    setItems((list) => list.filter((i) => i.key !== key));
  }, []);

  const retry = useCallback((key: string) => {
    setItems((list) => list.map((i) => (i.key === key ? { ...i, state: "uploading", sent: 0, error: undefined } : i)));
    const item = items.find((i) => i.key === key);
    if (item) start({ ...item, state: "uploading", sent: 0 });
  }, [items, start]);

  const clear = useCallback(() => setItems([]), []);

  useEffect(() => {
    const jobs = running.current;
    return () => {
      for (const c of jobs.values()) c.abort();
      jobs.clear();
    };
  }, [projectKey, space]);

  return { items, add, remove, retry, clear };
}
