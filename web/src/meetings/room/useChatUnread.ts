// Unread messages of the meeting chat while the call runs.
import { useEffect, useRef, useState } from "react";
import { apiRequest, clock } from "../../app/api/index.js";
import { useRealtime } from "../../app/realtime/index.js";

const RELOAD_AFTER_MS = 100;
const CHAT_FRAMES = new Set(["message.created", "message.deleted", "read.updated"]);

export function useChatUnread(project: string | null, conversationId: string | null): number {
  const [unread, setUnread] = useState(0);
  const pending = useRef<unknown>(null);
  const load = useRef<() => void>(() => undefined);
  load.current = () => {
    if (!project || !conversationId) return;
    apiRequest<{ conversations?: { id: string; unread?: number }[] }>(`/projects/${encodeURIComponent(project)}/conversations`).then(
      (answer) => setUnread(answer.conversations?.find((c) => c.id === conversationId)?.unread ?? 0),
      () => undefined,
    );
  };
  const soon = () => {
    const on = clock();
    if (pending.current !== null) on.clearTimeout(pending.current);
    pending.current = on.setTimeout(() => {
      pending.current = null;
      load.current();
    }, RELOAD_AFTER_MS);
  };
  useRealtime((frame) => {
    const message = frame.message as { conversation_id?: unknown } | undefined;
    const about = typeof frame.conversation_id === "string" ? frame.conversation_id : message?.conversation_id;
    if (frame.type === "connected" || (CHAT_FRAMES.has(frame.type) && about === conversationId)) soon();
  });
  useEffect(() => {
    load.current();
    const visible = () => document.visibilityState === "visible" && load.current();
    document.addEventListener("visibilitychange", visible);
    return () => {
      document.removeEventListener("visibilitychange", visible);
      if (pending.current !== null) clock().clearTimeout(pending.current);
    };
  }, [project, conversationId]);
  return unread;
}
