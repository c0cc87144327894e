// The bar that leads to a mention of me that is not on screen.
import { AtSign } from "lucide-react";
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { apiPut, apiRequest, ApiError } from "../../app/api/index.js";
import { clock } from "../../app/api/clock.js";
import { useRealtime } from "../../app/realtime/useRealtime.js";

export interface UnseenMention {
  id: string;
  seq: number;
}

export const MENTION_DEBOUNCE_MS = 200;

/** Counts the list's scroll steps for whoever follows them, without rendering the list again. */
export interface ScrollPulse {
  bump(): void;
  subscribe(listener: () => void): () => void;
  count(): number;
}

export function scrollPulse(): ScrollPulse {
  let count = 0;
  const listeners = new Set<() => void>();
  return {
    bump() {
      count++;
      for (const l of listeners) l();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    count: () => count,
  };
}

const NO_PULSE: ScrollPulse = scrollPulse();

export interface MentionJumpProps {
  conversationId: string;
  ready: boolean;
  /** Where a mention's message is now: above the viewport, on screen, below, or not in the list. */
  where(id: string): "above" | "visible" | "below" | "absent";
  /** The seq of the first message at the top of the view: a mention older than it is above. */
  topSeq(): number;
  onJump(mention: UnseenMention, reached: () => void): void;
  /** Changes whenever what is on screen may have changed. */
  tick: number;
  /** Bumped on every scroll step of the list. */
  scrolled?: ScrollPulse;
}

export function MentionJump({ conversationId, ready, where, topSeq, onJump, tick, scrolled = NO_PULSE }: MentionJumpProps) {
  // Each scroll step may bring a mention on screen or take it off.
  useSyncExternalStore(scrolled.subscribe, scrolled.count);
  const [mentions, setMentions] = useState<UnseenMention[]>([]);
  const loading = useRef(false);
  const again = useRef(false);
  const timer = useRef<unknown>(null);
  const live = useRef(false);
  const failures = useRef(0);

  const load = useCallback(async () => {
    if (loading.current) {
      again.current = true;
      return;
    }
    loading.current = true;
    let failed = false;
    try {
      do {
        again.current = false;
        failed = false;
        try {
          const answer = await apiRequest<{ mentions?: UnseenMention[] }>(`/conversations/${encodeURIComponent(conversationId)}/mentions`);
          setMentions(Array.isArray(answer.mentions) ? answer.mentions : []);
        } catch (failure) {
          if (failure instanceof ApiError && [401, 403, 404].includes(failure.status)) setMentions([]);
          else failed = true;
        }
      } while (again.current);
    } finally {
      loading.current = false;
    }
    // A busy or unreachable service is asked again, less often each time, while the chat is open.
    failures.current = failed ? failures.current + 1 : 0;
    if (failed && live.current) {
      clock().clearTimeout(timer.current);
      timer.current = clock().setTimeout(() => void load(), Math.min(30_000, 1_000 * 2 ** (failures.current - 1)));
    }
  }, [conversationId]);

  const soon = useCallback(() => {
    clock().clearTimeout(timer.current);
    timer.current = clock().setTimeout(() => void load(), MENTION_DEBOUNCE_MS);
  }, [load]);

  useEffect(() => {
    setMentions([]);
    if (!ready) return;
    live.current = true;
    void load();
    const wake = () => soon();
    const visible = () => document.visibilityState === "visible" && soon();
    window.addEventListener("focus", wake);
    window.addEventListener("online", wake);
    document.addEventListener("visibilitychange", visible);
    return () => {
      live.current = false;
      clock().clearTimeout(timer.current);
      window.removeEventListener("focus", wake);
      window.removeEventListener("online", wake);
      document.removeEventListener("visibilitychange", visible);
    };
  }, [ready, load, soon]);

  useRealtime((frame) => {
    if (!ready) return;
    if (frame.type === "connected") return soon();
    if (frame.type === "chat.mention_seen" && typeof frame.message_id === "string") {
      return setMentions((list) => list.filter((m) => m.id !== frame.message_id));
    }
    if (frame.conversation_id !== conversationId) return;
    const body = (frame.message as { body?: unknown } | undefined)?.body;
    if (frame.type === "message.updated" || frame.type === "message.deleted") soon();
    else if (frame.type === "message.created" && typeof body === "string" && body.includes("@")) soon();
  });

  const seen = useCallback(async (mention: UnseenMention) => {
    setMentions((list) => list.filter((m) => m.id !== mention.id));
    await apiPut(`/conversations/${encodeURIComponent(conversationId)}/mentions/${encodeURIComponent(mention.id)}/seen`, undefined).catch(() => undefined);
  }, [conversationId]);

  void tick;
  if (!ready) return null;
  const off = mentions.filter((m) => where(m.id) !== "visible");
  const first = off[0];
  if (!first) return null;
  const place = where(first.id);
  const above = place === "above" || first.seq < topSeq();
  return (
    <button type="button" className="mention-jump font-inherit inline-row gap-1-5 pointer absolute bg-surface border-line rounded-pill shadow-overlay text-13" onClick={() => onJump(first, () => void seen(first))}>
      <AtSign size={14} aria-hidden="true" />
      {above ? "Mentioned above" : "Jump to mention"}
      {off.length > 1 ? ` (${off.length})` : ""}
    </button>
  );
}
