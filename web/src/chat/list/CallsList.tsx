// The "Calls" section above the chat rows.
import { ChevronDown, ChevronRight, Phone } from "lucide-react";
import { useState, type UIEvent } from "react";
import type { Conversation } from "../types.js";
import { badgeText, chatTitleOf } from "./listRules.js";
import { useCallsList } from "./useCallsList.js";
import { rowTime } from "./ChatList.js";

export interface CallsListProps {
  workspace: string;
  workspaceName: string;
  scope: string;
  search: string;
  unreadOnly: boolean;
  revision: number;
  unread: number;
  selected: Conversation | null;
  onOpen(cid: string): void;
}

const END_PX = 120;

function emptyText(search: string, unreadOnly: boolean): string {
  if (search.trim()) return "No call matches that.";
  return unreadOnly ? "No unread call messages." : "No calls yet.";
}

export function CallsList(props: CallsListProps) {
  const [open, setOpen] = useState(true);
  const shown = open || !!props.search.trim() || props.selected?.is_call === true;
  const calls = useCallsList(props.workspace, props.search, props.unreadOnly, props.revision, shown, props.scope);
  // The open call chat stays listed even when no loaded page holds it.
  const rows = props.selected?.is_call && !calls.rows.some((r) => r.id === props.selected!.id) ? [props.selected, ...calls.rows] : calls.rows;
  const onScroll = (e: UIEvent<HTMLDivElement>) => {
    const el = e.currentTarget;
    if (el.scrollHeight - el.scrollTop - el.clientHeight < END_PX) calls.more();
  };
  return (
    <section className="border-bottom-line" aria-label="Calls">
      <button type="button" className="plain-button row gap-1-5 full-width pad-2-4 color-inherit semibold" aria-expanded={shown} onClick={() => setOpen(!shown)}>
        {shown ? <ChevronDown size={16} aria-hidden /> : <ChevronRight size={16} aria-hidden />}
        <span>Calls</span>
        {props.unread > 0 ? <span className="chat-row-badge rounded-pill bg-vor text-white text-12 semibold text-center">{badgeText(props.unread)}</span> : null}
      </button>
      {shown ? (
        <div className="calls-rows scroll-y" onScroll={onScroll}>
          {rows.length === 0 ? (
            <p className="chat-list-empty quiet text-14">{calls.busy ? "Loading calls…" : calls.error === "Calls could not load." ? calls.error : emptyText(props.search, props.unreadOnly)}</p>
          ) : (
            <ul className="bare-list">
              {rows.map((c) => (
                <li key={c.id}>
                  <button type="button" className="call-row plain-button row gap-2 full-width color-inherit text-left" aria-current={c.id === props.selected?.id ? "page" : undefined} onClick={() => props.onOpen(c.id)}>
                    <Phone size={14} aria-hidden />
                    <span className="chat-row-title grow min-w-0 truncate text-14">{chatTitleOf(c, props.workspaceName)}</span>
                    <time className="quiet text-12 nowrap">{rowTime(c.last_at)}</time>
                    {c.unread > 0 ? <span className="chat-row-badge rounded-pill bg-vor text-white text-12 semibold text-center">{badgeText(c.unread)}</span> : null}
                  </button>
                </li>
              ))}
            </ul>
          )}
          {calls.error === "Older calls could not load." ? <p className="chat-list-error text-vor text-13" role="alert">{calls.error}</p> : null}
          {calls.next ? <button type="button" className="calls-more plain-button text-vor" disabled={calls.busy} onClick={calls.more}>Load older calls</button> : null}
        </div>
      ) : null}
    </section>
  );
}
