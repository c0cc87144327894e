// The pinned messages of a conversation, above its messages.
import { useCallback, useEffect, useState } from "react";
import { markdownPlainText } from "../../app/markdown/index.js";
import { useRealtime } from "../../app/realtime/useRealtime.js";
import { messageApi, PINS_CHANGED_EVENT, type PinnedMessage } from "./api.js";

export interface PinnedMessagesBarProps {
  project: string;
  conversationId: string;
  /** The Space of the page, or "main". */
  scope?: string | null;
  /** The chat's address; a pin links to it with the message parameter. */
  chatHref: string;
}

function preview(pin: PinnedMessage): string {
  return markdownPlainText(pin.body ?? "") || "Pinned attachment";
}

export function PinnedMessagesBar({ project, conversationId, scope, chatHref }: PinnedMessagesBarProps) {
  const [pins, setPins] = useState<PinnedMessage[]>([]);
  const [open, setOpen] = useState(false);
  const load = useCallback(() => {
    messageApi.pins(project, scope).then(setPins, () => undefined);
  }, [project, scope]);
  useEffect(() => {
    load();
    window.addEventListener(PINS_CHANGED_EVENT, load);
    return () => window.removeEventListener(PINS_CHANGED_EVENT, load);
  }, [load]);
  useRealtime((frame) => {
    if (frame.type === "connected" || frame.type === "message.deleted") return load();
    const m = frame.message as { id?: string; poll_id?: string; pinned_at?: string | null } | undefined;
    const id = typeof frame.message_id === "string" ? frame.message_id : m?.id;
    if (m?.poll_id || m?.pinned_at || frame.type === "poll.changed" || (id && pins.some((p) => p.id === id))) load();
  });
  const mine = pins.filter((p) => p.conversation_id === conversationId);
  if (mine.length === 0) return null;
  const link = (pin: PinnedMessage) => `${chatHref}${chatHref.includes("?") ? "&" : "?"}message=${encodeURIComponent(pin.id)}`;
  return (
    <>
      <div className="pinned-bar row gap-3 bg-surface border-bottom-line pad-2-4 text-13" role="region" aria-label="Pinned messages">
        <a className="grow min-w-0 color-inherit no-underline" href={link(mine[0]!)}>
          <strong className="block text-agent text-12">Pinned message{mine.length > 1 ? ` · ${mine.length}` : ""}</strong>
          <span className="pinned-preview">{preview(mine[0]!)}</span>
        </a>
        {mine.length > 1 ? (
          <button className="pointer quiet" type="button" onClick={() => setOpen(!open)}>{open ? "Collapse pinned messages" : "Show all pinned messages"}</button>
        ) : null}
      </div>
      {open ? (
        <ul className="pinned-list flush bg-surface border-bottom-line text-13">
          {mine.map((pin) => <li key={pin.id}><a className="block truncate color-inherit" href={link(pin)}>{preview(pin)}</a></li>)}
        </ul>
      ) : null}
    </>
  );
}
