// A notice in the conversation: an announcement in a box, anything else a pill.
import { Bot, LogOut, Phone, PhoneMissed, PhoneOff, UserPlus } from "lucide-react";
import { formatTime } from "../../app/format/index.js";
import type { Message } from "../types.js";

function NoticeIcon({ m }: { m: Message }) {
  const notice = m.notice!;
  if (notice.kind === "added") return <UserPlus size={14} aria-hidden="true" />;
  if (notice.kind === "left") return <LogOut size={14} aria-hidden="true" />;
  if (notice.kind === "note_taker") return <Bot size={14} aria-hidden="true" />;
  if (notice.missed) return <PhoneMissed size={14} aria-hidden="true" className="missed" />;
  if (notice.kind === "ended" || notice.ended) return <PhoneOff size={14} aria-hidden="true" />;
  return <Phone size={14} aria-hidden="true" />;
}

/** The call's address asking to join, built with the URL parser (the address may hold a query or a fragment). */
function joinHref(url: string): string {
  const u = new URL(url, "http://in-app");
  u.searchParams.set("join", "1");
  return u.pathname + u.search + u.hash;
}

export function SystemMessage({ m, onJoin }: { m: Message; onJoin?: (href: string) => void }) {
  const notice = m.notice!;
  if (notice.kind === "announcement") {
    return (
      <div className="system-message flex justify-center pad-2-4 announcement" data-message-id={m.id} role="note">
        {m.body}
      </div>
    );
  }
  const url = notice.url ?? "";
  const joinable = notice.kind === "call" && !notice.ended && url.startsWith("/p/");
  const href = joinable ? joinHref(url) : null;
  return (
    <div className="system-message flex justify-center pad-2-4" data-message-id={m.id}>
      <span className={`system-pill inline-row gap-2 bg-surface rounded-pill text-13${notice.missed ? " missed" : ""}`}>
        <NoticeIcon m={m} />
        <span>{m.body}</span>
        <time dateTime={m.created_at}>{formatTime(m.created_at)}</time>
        {href ? (
          <a href={href} onClick={(e) => {
            if (!onJoin) return;
            e.preventDefault();
            onJoin(href);
          }}>Join</a>
        ) : null}
      </span>
    </div>
  );
}
