// The chats panel: header, search, filters and the rows, drawn virtually.
import { useVirtualizer } from "@tanstack/react-virtual";
import { Archive, FileText, Image, Mic, MoreHorizontal, SquarePen, Users, Video } from "lucide-react";
import { useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import { apiPut } from "../../app/api/request.js";
import { Avatar } from "../../app/ui/Avatar.js";
import { Button } from "../../app/ui/Button.js";
import { openContextMenu, type ContextAction } from "../../app/ui/contextMenu.js";
import { Dialog } from "../../app/ui/Dialog.js";
import { useToast } from "../../app/ui/toast.js";
import type { Conversation } from "../types.js";
import {
  badgeText, chatTitleOf, clampWidth, emptyText, listRows, previewOf, scopeName, storeWidth, unreadFilterCount,
  WIDTH_DEFAULT, WIDTH_MAX, WIDTH_MIN, type ChatFilter, type ChatListAnswer, type PreviewIcon,
} from "./listRules.js";

export const UPDATE_FAILED = "Could not update your chat list.";
const ROW_PX = 64;

export interface ChatListProps {
  user: string;
  answer: ChatListAnswer | undefined;
  loading: boolean;
  error: string | null;
  workspace: { name: string; initials?: string; main_space_name?: string | null };
  spaces: readonly { id: string; name: string }[];
  allScopes: boolean;
  selected: string | null;
  width: number;
  onWidth(px: number): void;
  hrefOf(cid: string): string;
  onOpen(cid: string): void;
  /** A chat changed (archived, deleted): the list reloads, and an open one returns to the list. */
  onChanged(cid: string): void;
  onNewChat(): void;
  onPersonal(): void;
  /** Above the rows: pinned messages and the calls section, which follow the search and the Unread filter. */
  head?: (search: string, unreadOnly: boolean) => ReactNode;
}

const ICON: Record<Exclude<PreviewIcon, null>, ReactNode> = {
  photo: <Image size={14} aria-hidden />,
  video: <Video size={14} aria-hidden />,
  voice: <Mic size={14} aria-hidden />,
  file: <FileText size={14} aria-hidden />,
};

export function rowTime(at: string | null | undefined, now = new Date()): string {
  if (!at) return "";
  const date = new Date(at);
  if (Number.isNaN(date.getTime())) return "";
  if (date.toDateString() === now.toDateString()) return date.toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });
  return date.toLocaleDateString([], { day: "numeric", month: "short" });
}

function RowAvatar({ c, workspace }: { c: Conversation; workspace: ChatListProps["workspace"] }) {
  if (c.kind === "direct") return <Avatar name={c.other_name ?? "?"} src={c.other_avatar ?? null} userId={c.other_id ?? null} size={36} />;
  if (c.kind === "project") return <span className="chat-row-initials inline-row justify-center no-shrink rounded-full text-marmalade text-13 bold" aria-hidden>{workspace.initials ?? workspace.name.slice(0, 2).toUpperCase()}</span>;
  return <span className="chat-row-group inline-row justify-center no-shrink rounded-full text-marmalade text-13 bold" aria-hidden><Users size={18} /></span>;
}

function Separator({ width, onWidth }: { width: number; onWidth(px: number, store: boolean): void }) {
  const start = useRef<{ x: number; width: number } | null>(null);
  const onDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    start.current = { x: event.clientX, width };
    event.currentTarget.setPointerCapture(event.pointerId);
  };
  const onMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (start.current) onWidth(clampWidth(start.current.width + event.clientX - start.current.x, window.innerWidth), false);
  };
  const onUp = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (!start.current) return;
    onWidth(clampWidth(start.current.width + event.clientX - start.current.x, window.innerWidth), true);
    start.current = null;
  };
  const onKey = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    const next = { ArrowLeft: width - 10, ArrowRight: width + 10, Home: WIDTH_MIN, End: WIDTH_MAX }[event.key];
    if (next === undefined) return;
    event.preventDefault();
    onWidth(clampWidth(next, window.innerWidth), true);
  };
  return (
    <div
      className="chat-list-separator absolute"
      role="separator"
      aria-orientation="vertical"
      aria-label="Resize chats panel"
      aria-valuemin={WIDTH_MIN}
      aria-valuemax={WIDTH_MAX}
      aria-valuenow={width}
      tabIndex={0}
      onPointerDown={onDown}
      onPointerMove={onMove}
      onPointerUp={onUp}
      onKeyDown={onKey}
      onDoubleClick={() => onWidth(clampWidth(WIDTH_DEFAULT, window.innerWidth), true)}
    />
  );
}

export function ChatList(props: ChatListProps) {
  const { answer, workspace, spaces, allScopes, selected, user } = props;
  const toast = useToast();
  const [filter, setFilter] = useState<ChatFilter>(() =>
    new URLSearchParams(window.location.search).get("filter") === "unread" ? "unread" : "all");
  const [search, setSearch] = useState("");
  const [leaving, setLeaving] = useState<Conversation | null>(null);
  const rows = useMemo(() => listRows(answer?.conversations ?? [], filter, search, workspace.name), [answer, filter, search, workspace.name]);
  const scroller = useRef<HTMLDivElement>(null);
  const rowsRef = useRef<HTMLUListElement>(null);
  // Pinned messages and calls sit above the rows inside the same scroller.
  const margin = rowsRef.current?.offsetTop ?? 0;
  const virtual = useVirtualizer({
    count: rows.length, getScrollElement: () => scroller.current, estimateSize: () => ROW_PX, overscan: 6, scrollMargin: margin,
  });

  const change = async (c: Conversation, body: { state: "archived" | "deleted"; leave_confirmed?: boolean }) => {
    try {
      await apiPut(`/conversations/${encodeURIComponent(c.id)}/personal-state`, body);
      props.onChanged(c.id);
    } catch {
      toast(UPDATE_FAILED);
    }
  };
  const actionsOf = (c: Conversation): ContextAction[] => [
    { label: "Open chat", run: () => props.onOpen(c.id) },
    { label: "Archive chat", run: () => change(c, { state: "archived" }) },
    ...(c.kind === "direct" || c.kind === "group" ? [{ label: "Delete for me…", run: () => setLeaving(c) }] : []),
  ];
  const unread = unreadFilterCount(answer);

  return (
    <aside className="chat-list stack no-shrink min-w-0 relative border-box bg-surface" style={{ width: props.width }} aria-label="Chats">
      <header className="chat-list-head row gap-1">
        <h2 className="grow flush text-18">Chats</h2>
        <button type="button" className="icon-button chat-icon-button rounded-sm color-inherit" aria-label="Archived and deleted chats" title="Archived and deleted chats" onClick={props.onPersonal}>
          <Archive size={18} aria-hidden />
        </button>
        <button type="button" className="icon-button chat-icon-button rounded-sm color-inherit" aria-label="New direct message or group" title="New direct message or group" onClick={props.onNewChat}>
          <SquarePen size={18} aria-hidden />
        </button>
      </header>
      <input className="chat-list-search font-inherit bg-surface border-control rounded-sm color-inherit" type="search" placeholder="Search chats" aria-label="Search chats" value={search} onChange={(e) => setSearch(e.target.value)} />
      <div className="chat-list-filters flex gap-1-5" role="group" aria-label="Filter chats">
        {(["all", "unread", "groups"] as const).map((f) => (
          <button key={f} type="button" aria-pressed={filter === f} className="chat-filter font-inherit inline-row gap-1-5 pointer border-line rounded-pill color-inherit text-13" onClick={() => setFilter(f)}>
            {f === "all" ? "All" : f === "unread" ? "Unread" : "Groups"}
            {f === "unread" && unread > 0 ? <span className="chat-filter-count rounded-pill bg-vor text-white text-12 semibold text-center">{badgeText(unread)}</span> : null}
          </button>
        ))}
      </div>
      {props.error ? <p className="chat-list-error text-vor text-13" role="alert">{props.error}</p> : null}
      <div className="grow relative min-h-0 scroll-y" ref={scroller}>
        {props.head?.(search, filter === "unread")}
        {rows.length === 0 ? (
          <p className="chat-list-empty quiet text-14">{emptyText(props.loading, answer?.conversations.length ?? 0, filter, search)}</p>
        ) : (
          <ul ref={rowsRef} className="bare-list relative" style={{ height: virtual.getTotalSize() }} aria-label="Chat list">
            {virtual.getVirtualItems().map((item) => {
              const c = rows[item.index]!;
              const title = chatTitleOf(c, workspace.name);
              const preview = previewOf(c);
              return (
                <li
                  key={c.id}
                  className="chat-row row absolute top-0 left-0 right-0"
                  data-selected={c.id === selected || undefined}
                  data-unread={c.unread > 0 || undefined}
                  style={{ transform: `translateY(${item.start - margin}px)`, height: ROW_PX }}
                  onContextMenu={(e) => openContextMenu(e, actionsOf(c))}
                >
                  <a className="chat-row-link row grow min-w-0 full-height color-inherit no-underline" href={props.hrefOf(c.id)} aria-current={c.id === selected ? "page" : undefined}
                    onClick={(e) => {
                      if (e.metaKey || e.ctrlKey || e.shiftKey || e.button !== 0) return;
                      e.preventDefault();
                      props.onOpen(c.id);
                    }}>
                    <RowAvatar c={c} workspace={workspace} />
                    <span className="stack grow min-w-0">
                      <span className="flex items-baseline gap-2">
                        <span className="chat-row-title grow min-w-0 truncate text-14">{title}</span>
                        <time className="quiet text-12 nowrap">{rowTime(c.last_at)}</time>
                      </span>
                      {allScopes ? <span className="quiet text-12 nowrap">{scopeName(c, spaces, workspace.main_space_name)}</span> : null}
                      <span className="chat-row-preview row gap-1 clip quiet text-13 nowrap">
                        {preview.author ? <span className="no-shrink ink">{preview.author}</span> : null}
                        {preview.icon ? ICON[preview.icon] : null}
                        <span>{preview.text}</span>
                      </span>
                    </span>
                    {c.unread > 0 ? <span className="chat-row-badge rounded-pill bg-vor text-white text-12 semibold text-center"><span aria-hidden>{badgeText(c.unread)}</span><span className="visually-hidden">{`, ${c.unread} unread`}</span></span> : null}
                  </a>
                  <button type="button" className="chat-row-menu no-shrink pointer quiet" aria-label={`Actions for ${title}`}
                    onClick={(e) => {
                      const box = e.currentTarget.getBoundingClientRect();
                      openContextMenu({ clientX: box.left, clientY: box.bottom, target: e.currentTarget, preventDefault: () => e.preventDefault() }, actionsOf(c));
                    }}>
                    <MoreHorizontal size={16} aria-hidden />
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </div>
      <Separator width={props.width} onWidth={(px, store) => {
        props.onWidth(px);
        if (store) storeWidth(user, px);
      }} />
      {leaving ? (
        <Dialog alert
          title="Delete and leave chat?"
          onClose={() => setLeaving(null)}
          actions={
            <>
              <Button variant="secondary" onClick={() => setLeaving(null)}>Cancel</Button>
              <Button onClick={() => {
                const c = leaving;
                setLeaving(null);
                void change(c, { state: "deleted", leave_confirmed: true });
              }}>Delete for me and leave</Button>
            </>
          }
        >
          <p>{`You will leave ${chatTitleOf(leaving, workspace.name)} and everyone will see that you left. Its shared history stays intact.`}</p>
          <p>You can recover its listing in Deleted, but restoring will not rejoin the chat.</p>
        </Dialog>
      ) : null}
    </aside>
  );
}
