// One message as it shows in a conversation.
import { Check, CheckCheck, Clock3, MoreHorizontal } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { ApiError, clock } from "../../app/api/index.js";
import { AttachmentList, isSticker, type Attachment } from "../../app/files/index.js";
import { formatTime } from "../../app/format/index.js";
import { Avatar } from "../../app/ui/Avatar.js";
import { Button } from "../../app/ui/Button.js";
import { ItemBoundary } from "../../app/ui/ItemBoundary.js";
import { useToast } from "../../app/ui/toast.js";
import { ANIMATED_EMOJI_BASE, animatedFor } from "../composer/stickers.js";
import { PollCard } from "../polls/PollCard.js";
import { isStored, type AgentStreamStatus, type Message } from "../types.js";
import { ActivityUndo, AgentSteps } from "./AgentWork.js";
import { messageApi, PINS_CHANGED_EVENT } from "./api.js";
import { useMessageSurface } from "./context.js";
import { LinkEmbed } from "./LinkEmbed.js";
import { findLinkPlayers } from "./linkPlayers.js";
import { MessageActionsMenu, type MenuAction } from "./MessageActionsMenu.js";
import { BlockDialog, MessageInfo, ReactionsDialog } from "./MessageDialogs.js";
import { MessageText } from "./MessageText.js";
import {
  authorTone, bigEmojiCount, bigEmojiSize, hasOptions, mayAct, mayDelete, mayEdit, menuMode, receiptState, taskFromMessage,
  type MenuMode, type RightsContext,
} from "./rules.js";
import { PersonPopover } from "./PersonPopover.js";
import { StickerImage } from "./StickerImage.js";
import { ReportDialog } from "../../workspaces/index.js";
import "./bubble.css";

export interface MessageBubbleProps {
  m: Message;
  stream?: AgentStreamStatus | null;
  own: boolean;
  lead: boolean;
  showNames: boolean;
  meId: string;
  onReact(id: string, emoji: string | null): void;
  editing: boolean;
  onReply(message: Message): void;
  onForward?: (message: Message) => void;
  onSelect?: (message: Message) => void;
  onStartEdit(message: Message): void;
  onCancelEdit(): void;
  onSaveEdit(id: string, body: string): Promise<void>;
  onDelete(message: Message): void;
  onRetry(id: string): void;
  onJump(id: string): void;
  onOpenMedia(attachmentId: string): void;
}

const LONG_PRESS_MS = 450;

function Ticks({ m }: { m: Message }) {
  if (m.status === "sending") return <span className="ticks" role="img" aria-label="Sending"><Clock3 size={13} /></span>;
  if (m.status === "failed") return null;
  const state = receiptState(m);
  const Icon = state === "Sent" ? Check : CheckCheck;
  const tone = state === "Read by everyone" ? "read" : state === "Read by some" ? "some" : "grey";
  return <span className={`ticks ${tone}`} role="img" aria-label={state} title={state}><Icon size={14} /></span>;
}

function EditBox({ m, onSave, onCancel }: { m: Message; onSave(id: string, body: string): Promise<void>; onCancel(): void }) {
  const [text, setText] = useState(m.body);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const save = async () => {
    setBusy(true);
    setError(null);
    try {
      await onSave(m.id, text);
    } catch (e) {
      setError(e instanceof ApiError && e.message ? e.message : "Could not save that.");
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="message-edit">
      <textarea className="font-inherit border-box border-control rounded-sm pad-2 resize-y" value={text} onChange={(e) => setText(e.target.value)} aria-label="Edit message" autoFocus />
      {error ? <p role="alert" className="error">{error}</p> : null}
      <div className="message-edit-actions flex gap-2">
        <Button variant="ghost" size="sm" onClick={onCancel}>Cancel</Button>
        <Button size="sm" loading={busy} disabled={text.trim() === "" || text === m.body} onClick={() => void save()}>Save</Button>
      </div>
    </div>
  );
}

const reducedMotion = () => typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;

/** Whether the element has come near the screen (once true, it stays). */
function useNear(margin = "200px") {
  const ref = useRef<HTMLDivElement>(null);
  const [near, setNear] = useState(typeof IntersectionObserver === "undefined");
  useEffect(() => {
    const element = ref.current;
    if (near || !element) return;
    const observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setNear(true), { rootMargin: margin });
    observer.observe(element);
    return () => observer.disconnect();
  }, [near, margin]);
  return [ref, near] as const;
}

function BigEmoji({ body, count }: { body: string; count: number }) {
  const size = bigEmojiSize(count)!;
  const [holder, near] = useNear();
  const [broken, setBroken] = useState<ReadonlySet<string>>(new Set());
  const emoji = [...new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(body.trim())]
    .map((s) => s.segment).filter((s) => !/^\s+$/u.test(s));
  // The catalogue's emoji move once near the screen, unless motion is unwanted or the picture fails.
  const moving = near && !reducedMotion();
  return (
    <div ref={holder} className="message-emoji flex gap-1" role="img" aria-label={body.trim()}>
      {emoji.map((e, i) => {
        const animated = moving ? animatedFor(e) : null;
        return animated && !broken.has(animated.code) ? (
          <img
            key={i}
            src={`${ANIMATED_EMOJI_BASE}${animated.code}.webp`}
            alt=""
            width={size}
            height={size}
            draggable={false}
            onError={() => setBroken((b) => new Set([...b, animated.code]))}
          />
        ) : (
          <span key={i} style={{ fontSize: size, lineHeight: 1.1 }}>{e}</span>
        );
      })}
    </div>
  );
}

export const MESSAGE_FAILED = "This message could not be shown.";

/** What a message that failed to render leaves in its place, on its author's side. */
function BrokenMessage({ m, own }: { m: Message; own: boolean }) {
  return (
    <div className={`message-row flex gap-2 relative${own ? " own" : ""}`} data-message-id={m.id}>
      {own ? null : <span className="message-avatar no-shrink" />}
      <div className="message-column stack min-w-0">
        <div className={`bubble stack gap-1 min-w-0 bg-surface rounded-lg pad-2-3 ink break-anywhere message-broken${own ? " own" : ""}`} role="note">{MESSAGE_FAILED}</div>
      </div>
    </div>
  );
}

/** One message; if it cannot be drawn, only its own place says so. */
export function MessageBubble(props: MessageBubbleProps) {
  const { m } = props;
  return (
    <ItemBoundary resetKey={`${m.id}\n${m.edited_at ?? ""}\n${m.deleted_at ?? ""}\n${m.body}`} fallback={<BrokenMessage m={m} own={props.own} />}>
      <MessageBubbleBody {...props} />
    </ItemBoundary>
  );
}

function MessageBubbleBody(props: MessageBubbleProps) {
  const { m, stream, own, lead, showNames, meId, editing } = props;
  const surface = useMessageSurface();
  const toast = useToast();
  const row = useRef<HTMLDivElement>(null);
  const [menu, setMenu] = useState<{ mode: MenuMode; anchor: DOMRect } | null>(null);
  const [dialog, setDialog] = useState<"reactions" | "info" | "block" | "report" | null>(null);
  const [card, setCard] = useState<DOMRect | null>(null);
  const press = useRef<ReturnType<typeof setTimeout> | null>(null);
  const live = !!stream;
  const rights: RightsContext = {
    meId, mayWork: surface.mayWork, now: clock().now(), editing, live, forwardable: !!props.onForward && isStored(m) && !m.poll_id,
  };
  const deleted = !!m.deleted_at;
  const players = useMemo(() => (deleted ? [] : findLinkPlayers(m.body)), [m.body, deleted]);
  const stickerOnly = !deleted && m.body.trim() === "" && m.attachments.length === 1 && isSticker(m.attachments[0]!);
  const emojiCount = !deleted && m.attachments.length === 0 ? bigEmojiCount(m.body) : 0;
  const mediaOnly = !deleted && m.body.trim() === "" && m.attachments.length > 0 &&
    m.attachments.every((a: Attachment) => (a.kind === "photo" || a.kind === "video") && !isSticker(a));
  const myReaction = m.reactions.find((r) => r.users.some((u) => u.id === meId))?.emoji ?? null;

  useEffect(() => () => {
    if (press.current) clearTimeout(press.current);
  }, []);

  const openMenu = (asked: MenuMode) => {
    if (!hasOptions(m, rights) || !row.current) return;
    const box = row.current.querySelector(".bubble, .message-poll, .message-sticker") ?? row.current;
    setMenu({ mode: menuMode(asked, m, rights), anchor: box.getBoundingClientRect() });
  };

  const pin = async (pinned: boolean) => {
    try {
      await messageApi.pin(m.id, pinned);
      window.dispatchEvent(new CustomEvent(PINS_CHANGED_EVENT));
    } catch {
      toast("Could not update the shared pin. Try again.");
    }
  };

  const actions: MenuAction[] = [];
  const acting = mayAct(m, rights);
  if (menu && menu.mode !== "forward") actions.push({ label: "Reply", run: () => props.onReply(m) });
  if (props.onForward && rights.forwardable) actions.push({ label: "Forward", run: () => props.onForward!(m) });
  if (props.onSelect) actions.push({ label: "Select messages", run: () => props.onSelect!(m) });
  if (menu?.mode !== "forward") {
    if (acting) actions.push(m.pinned_at ? { label: "Unpin message", run: () => void pin(false) } : { label: "Pin for everyone", run: () => void pin(true) });
    const draft = surface.makeTask ? taskFromMessage(m.body, m.author_name) : null;
    if (draft) actions.push({ label: "Make a task", run: () => surface.makeTask!(draft) });
    if (mayEdit(m, rights)) actions.push({ label: "Edit", run: () => props.onStartEdit(m) });
    if (own && isStored(m) && !m.status) actions.push({ label: "Info", run: () => setDialog("info") });
    if (!own && isStored(m) && !m.status) {
      if (surface.project) actions.push({ label: "Report", run: () => setDialog("report") });
      actions.push({ label: "Block person", run: () => setDialog("block") });
    }
  }
  const last = menu?.mode !== "forward" && mayDelete(m, rights) ? { label: "Delete", run: () => props.onDelete(m), danger: true } : null;

  const handlers = {
    onContextMenu: (event: React.MouseEvent) => {
      if ((event.target as Element).closest("input, textarea, [contenteditable]")) return;
      if (!hasOptions(m, rights)) return;
      event.preventDefault();
      openMenu("both");
    },
    onTouchStart: () => {
      press.current = setTimeout(() => openMenu("both"), LONG_PRESS_MS);
    },
    onTouchEnd: () => press.current && clearTimeout(press.current),
    onTouchMove: () => press.current && clearTimeout(press.current),
  };

  const time = (
    <span className="message-time inline-row gap-1 quiet text-12">
      {m.edited_at && !deleted && !stickerOnly ? <span className="edited">edited</span> : null}
      <time dateTime={m.created_at}>{formatTime(m.created_at)}</time>
      {own && (isStored(m) || m.status) ? <Ticks m={m} /> : null}
    </span>
  );

  const optionsButton = hasOptions(m, rights) ? (
    <button type="button" className="message-options centered pointer bg-surface rounded-full quiet" aria-label="Message options" onClick={() => openMenu("both")}>
      <MoreHorizontal size={16} aria-hidden="true" />
    </button>
  ) : null;

  const tone = authorTone(m.author_id);
  const agent = m.author_kind === "agent";
  const header = lead && !own ? (
    <div className="flex items-baseline gap-2 text-13">
      {agent ? (
        <>
          <span className={`semibold tone-${tone}`}>{m.author_name}</span>
          <span className="agent-tag text-white text-12 semibold">Agent</span>
          {m.agent_model ? <span className="quiet text-12">{m.agent_model}</span> : null}
        </>
      ) : showNames ? (
        <span className={`semibold tone-${tone}`}>{m.author_name}</span>
      ) : null}
    </div>
  ) : null;

  let content;
  if (m.poll_id && !deleted) {
    content = (
      <div className="message-poll stack items-center gap-1">
        <div className="message-poll-time">{time}</div>
        <PollCard message={m.id} interactive={acting} pinned={!!m.pinned_at} onPin={acting ? () => void pin(!m.pinned_at) : undefined} />
      </div>
    );
  } else if (stickerOnly) {
    content = (
      <div className="message-sticker stack">
        <StickerImage attachment={m.attachments[0]!} />
        {time}
      </div>
    );
  } else {
    content = (
      <div className={`bubble stack gap-1 min-w-0 bg-surface rounded-lg pad-2-3 ink break-anywhere${own ? " own" : agent ? " agent" : ""}${mediaOnly ? " media-only" : ""}${emojiCount ? " emoji-only" : ""}`}>
        {header}
        {m.forwarded && !deleted ? <div className="message-forwarded quiet">Forwarded</div> : null}
        {m.reply_to && !deleted ? (
          <button type="button" className="message-quote font-inherit stack items-start pointer bg-subtle rounded-sm color-inherit text-13 text-left" onClick={() => props.onJump(m.reply_to!)}>
            <span className="semibold">{m.reply_author}</span>
            <span className="quiet">{m.reply_deleted ? "Message deleted" : m.reply_body}</span>
          </button>
        ) : null}
        {!deleted && m.attachments.length > 0 ? (
          <AttachmentList items={m.attachments} onOpen={props.onOpenMedia} viewers={surface.viewers} owner={meId} />
        ) : null}
        {deleted ? (
          <p className="message-deleted flush quiet">🚫 This message was deleted</p>
        ) : editing ? (
          <EditBox m={m} onSave={props.onSaveEdit} onCancel={props.onCancelEdit} />
        ) : emojiCount ? (
          <BigEmoji body={m.body} count={emojiCount} />
        ) : m.body.trim() !== "" ? (
          <MessageText body={m.body} />
        ) : null}
        {players.map((p) => <LinkEmbed key={p.key} player={p} />)}
        {agent && !deleted ? <AgentSteps steps={m.steps ?? []} stream={stream} /> : null}
        {agent && !deleted ? <ActivityUndo actions={m.actions} mayAct={acting} /> : null}
        {time}
        {m.status === "failed" ? (
          <div className="message-not-sent row gap-2 text-vor text-13 semibold" role="alert">
            Not sent.
            <button className="plain-button unpadded text-agent underline" type="button" onClick={() => props.onRetry(m.id)}>Try again</button>
            <button className="plain-button unpadded text-agent underline" type="button" onClick={() => props.onDelete(m)}>Remove</button>
          </div>
        ) : null}
      </div>
    );
  }

  return (
    <div
      ref={row}
      className={`message-row flex gap-2 relative${own ? " own" : ""}${lead ? " lead" : ""}${m.poll_id && !deleted ? " poll" : ""}`}
      data-message-id={m.id}
      {...handlers}
    >
      {!own && !(m.poll_id && !deleted) ? (
        <span className="message-avatar no-shrink">
          {lead ? (
            <button
              type="button"
              className="message-avatar-button unpadded pointer block rounded-full"
              aria-label={`About ${m.author_name}`}
              onClick={(e) => setCard(e.currentTarget.getBoundingClientRect())}
            >
              <Avatar name={m.author_name} src={m.author_avatar} userId={m.author_id} size={32} />
            </button>
          ) : null}
        </span>
      ) : null}
      <div className="message-column stack min-w-0">
        {content}
        {!deleted && m.reactions.length > 0 ? (
          <div className="message-reactions flex wrap gap-1">
            {m.reactions.map((r) => (
              <button
                key={r.emoji}
                type="button"
                className={r.users.some((u) => u.id === meId) ? "mine" : undefined}
                title={r.users.map((u) => (u.id === meId ? "You" : u.name)).join(", ")}
                onClick={() => setDialog("reactions")}
              >
                {r.emoji}{r.users.length > 1 ? ` ${r.users.length}` : ""}
              </button>
            ))}
          </div>
        ) : null}
      </div>
      {optionsButton}
      {menu ? (
        <MessageActionsMenu
          mode={menu.mode}
          anchor={menu.anchor}
          own={own}
          myReaction={myReaction}
          onReact={(emoji) => props.onReact(m.id, emoji)}
          onMoreEmoji={surface.pickEmoji ? () => surface.pickEmoji!((emoji) => props.onReact(m.id, emoji)) : undefined}
          actions={actions}
          last={last}
          onClose={() => setMenu(null)}
        />
      ) : null}
      {dialog === "reactions" ? (
        <ReactionsDialog reactions={m.reactions} meId={meId} mayAct={acting} onReact={(e) => props.onReact(m.id, e)} onClose={() => setDialog(null)} />
      ) : null}
      {dialog === "info" ? <MessageInfo messageId={m.id} onClose={() => setDialog(null)} /> : null}
      {dialog === "block" ? <BlockDialog messageId={m.id} name={m.author_name} onClose={() => setDialog(null)} /> : null}
      {dialog === "report" && surface.project ? (
        <ReportDialog project={surface.project} targetType="message" targetId={m.id} onClose={() => setDialog(null)} />
      ) : null}
      {card ? (
        <PersonPopover person={{ id: m.author_id, name: m.author_name, avatar: m.author_avatar ?? null }} meId={meId} anchor={card} onClose={() => setCard(null)} />
      ) : null}
    </div>
  );
}
