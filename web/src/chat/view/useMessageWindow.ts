// A separate window of messages around a mention far back, paged both ways.
import { useCallback, useEffect, useRef, useState } from "react";
import { apiRequest } from "../../app/api/index.js";
import { clock } from "../../app/api/clock.js";
import { isStored, type Message } from "../types.js";

export const WINDOW_LIMIT_MS = 20_000;
export const MORE_FAILED = "Could not load more messages. Try again.";

export interface MessageWindow {
  key: string;
  messages: Message[];
  has_older: boolean;
  has_newer: boolean;
}

interface WindowPage {
  messages?: Message[];
  has_older?: boolean;
  has_newer?: boolean;
}

async function windowPage(cid: string, query: string): Promise<Required<WindowPage>> {
  const controller = new AbortController();
  const timer = clock().setTimeout(() => controller.abort(new DOMException("The request took too long.", "TimeoutError")), WINDOW_LIMIT_MS);
  try {
    const answer = await apiRequest<WindowPage>(`/conversations/${encodeURIComponent(cid)}/messages?window=true&${query}`, { signal: controller.signal });
    return { messages: Array.isArray(answer.messages) ? answer.messages : [], has_older: answer.has_older === true, has_newer: answer.has_newer === true };
  } finally {
    clock().clearTimeout(timer);
  }
}

export interface MessageWindowValue {
  current: MessageWindow | null;
  messages: readonly Message[];
  open(targetId: string, seq: number): Promise<boolean>;
  more(direction: "before" | "after"): Promise<void>;
  busy: boolean;
}

/** `key` names the window wanted (null: none); `messages` is the conversation's list, whose newer versions win. */
export function useMessageWindow(conversationId: string, key: string | null, messages: readonly Message[]): MessageWindowValue {
  const [current, setCurrent] = useState<MessageWindow | null>(null);
  const [busy, setBusy] = useState(false);
  const keyRef = useRef(key);
  keyRef.current = key;
  const moving = useRef(false);

  useEffect(() => {
    if (current && current.key !== key) setCurrent(null);
  }, [key, current]);

  const open = useCallback(async (targetId: string, seq: number): Promise<boolean> => {
    const wanted = keyRef.current;
    if (!wanted) return false;
    setBusy(true);
    try {
      const [before, after] = await Promise.all([
        windowPage(conversationId, `before_seq=${seq + 1}&limit=25`),
        windowPage(conversationId, `after_seq=${seq}&limit=25`),
      ]);
      if (keyRef.current !== wanted) return false;
      const target = before.messages.find((m) => m.id === targetId);
      if (!target || target.deleted_at) return false;
      setCurrent({ key: wanted, messages: [...before.messages, ...after.messages], has_older: before.has_older, has_newer: after.has_newer });
      return true;
    } finally {
      setBusy(false);
    }
  }, [conversationId]);

  const more = useCallback(async (direction: "before" | "after") => {
    const shown = current;
    if (!shown || moving.current) return;
    moving.current = true;
    setBusy(true);
    try {
      const stored = shown.messages.filter(isStored);
      const edge = direction === "before" ? stored[0]?.seq : stored[stored.length - 1]?.seq;
      if (edge === undefined) return;
      const page = await windowPage(conversationId, direction === "before" ? `before_seq=${edge}&limit=50` : `after_seq=${edge}&limit=50`);
      if (keyRef.current !== shown.key) return;
      setCurrent((w) => {
        if (!w || w.key !== shown.key) return w;
        const known = new Set(w.messages.map((m) => m.id));
        const fresh = page.messages.filter((m) => !known.has(m.id));
        return direction === "before"
          ? { ...w, messages: [...fresh, ...w.messages], has_older: page.has_older }
          : { ...w, messages: [...w.messages, ...fresh], has_newer: page.has_newer };
      });
    } catch (failure) {
      if (keyRef.current === shown.key) throw failure;
    } finally {
      moving.current = false;
      setBusy(false);
    }
  }, [conversationId, current]);

  const newest = new Map(messages.map((m) => [m.id, m]));
  const shown = current && current.key === key ? current.messages.map((m) => newest.get(m.id) ?? m) : messages;
  return { current: current && current.key === key ? current : null, messages: shown, open, more, busy };
}
