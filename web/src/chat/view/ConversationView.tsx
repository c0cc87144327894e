// The screen of one open chat: header, pinned messages, the mention jump, the
// virtualised message list with day chips and grouped bubbles, the typing line,
// selection and forwarding, and the composer.
import { useVirtualizer } from "@tanstack/react-virtual";
import { ArrowDown, ArrowLeft } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Link, useLocation, useSearchParams } from "react-router";
import { useAuth } from "../../app/accounts/index.js";
import { apiRequest } from "../../app/api/index.js";
import { clock } from "../../app/api/clock.js";
import type { Attachment } from "../../app/files/index.js";
import { useRealtime } from "../../app/realtime/useRealtime.js";
import { Avatar } from "../../app/ui/Avatar.js";
import { chatBackground } from "../../app/ui/chatBackgrounds.js";
import { Spinner } from "../../app/ui/Spinner.js";
import { useToast } from "../../app/ui/toast.js";
import { Composer } from "../composer/Composer.js";
import { EmojiPicker } from "../composer/EmojiPicker.js";
import type { ChatAgent, FeedbackKind } from "../composer/feedbackRequest.js";
import { mergeLiveReplies, useConversation, type ConversationMe } from "../conversation/index.js";
import {
  DeleteMessageDialog, ForwardDialog, MediaViewer, MessageBubble, MessageSurfaceContext, PinnedMessagesBar, type MessageSurface,
} from "../message/index.js";
import { MentionJump, scrollPulse, type UnseenMention } from "../message/MentionJump.js";
import { SystemMessage } from "../message/SystemMessage.js";
import { PollComposer } from "../polls/index.js";
import { isStored, type ConversationKind, type Message } from "../types.js";
import { ImageEditor } from "../uploads/ImageEditor.js";
import { useUploadQueue } from "../uploads/useUploadQueue.js";
import { readableSeq, selectable, SELECTION_LIMIT, viewRows, type ViewRow } from "./rows.js";
import { MORE_FAILED, useMessageWindow } from "./useMessageWindow.js";
import "./view.css";

export const UNAVAILABLE_TARGET = "That message is unavailable in this chat.";
export const TARGET_FAILED = "Could not load that message. Try again.";
export const VIEWER_LINE = "You can read this chat. Viewers cannot write in it.";
export const STUCK_PX = 120;
export const FLASH_MS = 1_200;

export interface ConversationViewProps {
  conversationId: string;
  title: string;
  subtitle?: string | null;
  placeholder: string;
  kind: ConversationKind;
  me: ConversationMe;
  listHref?: string;
  embedded?: boolean;
  actions?: ReactNode;
  callStatus?: ReactNode;
  onTitleClick?: () => void;
  onShowSupport?: () => void;
  onOpenFeedback?: (text: string, kind: FeedbackKind, agentUserId?: string) => void;
  feedbackSpace?: string | null;
  background?: string | null;
  /** The workspace: its id or short id for service paths, its Space scope, and what it allows me. */
  project: string;
  scope?: string | null;
  mayWork: boolean;
  readOnly?: boolean;
  workspaceBackground?: string | null;
  agents?: readonly ChatAgent[];
  /** People whose mentions are marked. */
  names?: readonly string[];
  avatar?: string | null;
  inBotDm?: boolean;
  makeTask?: MessageSurface["makeTask"];
}

interface JumpRequest {
  account: string;
  conversation: string;
  entry: string;
  id: string;
  mention?: UnseenMention & { reached(): void };
  windowKey?: string | null;
  attempt: number;
}

interface JumpState {
  busy: boolean;
  done: boolean;
  failed: boolean;
  tried: Set<number>;
}

const reducedMotion = () => typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;

export function ConversationView(props: ConversationViewProps) {
  const { conversationId: cid, me, embedded = false } = props;
  const auth = useAuth();
  const account = auth.state.status === "signedIn" ? auth.state.uid : "";
  const conversation = useConversation(cid, me);
  const toast = useToast();
  const uploads = useUploadQueue(cid, toast);
  const location = useLocation();
  const [params] = useSearchParams();
  // The history entry by its position, which an address rewrite in place keeps.
  const entry = historyEntry(location.key);

  const [replyTo, setReplyTo] = useState<Message | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const [selection, setSelection] = useState<Set<string> | null>(null);
  const [forwarding, setForwarding] = useState<string[] | null>(null);
  const [deleting, setDeleting] = useState<Message | null>(null);
  const [media, setMedia] = useState<number | null>(null);
  const [polling, setPolling] = useState(false);
  const [editorKey, setEditorKey] = useState<string | null>(null);
  const [jump, setJump] = useState<JumpRequest | null>(null);
  const [newMessages, setNewMessages] = useState(false);
  const [dragging, setDragging] = useState(false);
  const [flashId, setFlashId] = useState<string | null>(null);
  const [members, setMembers] = useState<Set<string> | null | undefined>(props.kind === "group" || props.kind === "direct" ? null : undefined);
  const [tick, setTick] = useState(0);
  const [scrolled] = useState(scrollPulse);
  const jumps = useRef(new Map<string, JumpState>());
  const stuck = useRef(true);
  const scroller = useRef<HTMLDivElement>(null);
  const attempts = useRef(0);

  // A change of conversation starts from nothing.
  useEffect(() => {
    setReplyTo(null);
    setEditing(null);
    setSelection(null);
    setJump(null);
    setNewMessages(false);
    setMedia(null);
    stuck.current = true;
  }, [cid]);

  // Who may be mentioned in a group or direct chat.
  const loadMembers = useCallback(() => {
    if (props.kind !== "group" && props.kind !== "direct") return setMembers(undefined);
    apiRequest<{ participants?: { user_id: string }[] }>(`/conversations/${encodeURIComponent(cid)}`).then(
      (a) => setMembers(new Set((a.participants ?? []).map((p) => p.user_id))),
      () => setMembers(new Set()),
    );
  }, [cid, props.kind]);
  useEffect(() => loadMembers(), [loadMembers]);
  useRealtime((frame) => {
    if (frame.type === "conversation.members" && frame.conversation_id === cid) loadMembers();
  });

  const currentJump = jump && jump.account === account && jump.conversation === cid && jump.entry === entry ? jump : null;
  const target = currentJump?.id ?? (embedded ? null : params.get("message"));
  const win = useMessageWindow(cid, currentJump?.windowKey ?? null, conversation.messages);
  const inWindow = win.current !== null;

  const rows = useMemo(
    () => (inWindow ? win.messages.map((message) => ({ message })) : mergeLiveReplies(conversation.messages, conversation.drafts, cid)),
    [inWindow, win.messages, conversation.messages, conversation.drafts, cid],
  );
  const list = useMemo(() => viewRows(rows, clock().now()), [rows]);
  // Row key -> its index: read on every render while the reading position is held, and for each mention.
  const indexOf = useMemo(() => new Map(list.map((r, i) => [r.key, i])), [list]);

  const virtualizer = useVirtualizer({
    count: list.length,
    getScrollElement: () => scroller.current,
    estimateSize: (i) => (list[i]?.type === "day" ? 40 : 64),
    getItemKey: (i) => list[i]?.key ?? i,
    overscan: 6,
  });

  const ready = conversation.state === "ready";
  const jumpPending = !!target && !jumpStateOf(jumps.current, cid, target, entry, currentJump?.attempt ?? 0).done &&
    !jumpStateOf(jumps.current, cid, target, entry, currentJump?.attempt ?? 0).failed;

  const toBottom = useCallback(() => {
    const el = scroller.current;
    if (!el || list.length === 0) return;
    virtualizer.scrollToIndex(list.length - 1, { align: "end" });
    requestAnimationFrame(() => {
      if (stuck.current && scroller.current) scroller.current.scrollTop = scroller.current.scrollHeight;
    });
  }, [virtualizer, list.length]);

  // After the list grows: follow the bottom when stuck or when the newest is mine; else offer "New messages".
  const lastKey = useRef<string | null>(null);
  useLayoutEffect(() => {
    const newest = list[list.length - 1];
    const key = newest?.key ?? null;
    const grew = key !== lastKey.current;
    const before = lastKey.current;
    lastKey.current = key;
    if (!grew || jumpPending || inWindow || !ready) return;
    const mine = newest?.type === "message" && newest.message.author_id === me.id;
    if (stuck.current || mine || before === null) {
      if (!target || mine) {
        stuck.current = true;
        toBottom();
      }
    } else if (newest?.type === "message") setNewMessages(true);
  }, [list, jumpPending, inWindow, ready, me.id, target, toBottom]);

  // While stuck, a taller list (pictures loading, a message measured) keeps the bottom in view.
  const totalSize = virtualizer.getTotalSize();
  useLayoutEffect(() => {
    if (stuck.current && !inWindow && !jumpPending && scroller.current) scroller.current.scrollTop = scroller.current.scrollHeight;
  }, [totalSize, inWindow, jumpPending]);

  // A smaller window (or a taller composer) keeps the bottom in view while stuck.
  useEffect(() => {
    const el = scroller.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      if (stuck.current && !inWindow) el.scrollTop = el.scrollHeight;
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [inWindow]);

  // The read position: the highest stored seq on screen, never past what the service gave.
  const reportRead = useCallback(() => {
    const el = scroller.current;
    if (!el || jumpPending || !ready || document.visibilityState !== "visible" || inWindow) return;
    const top = el.scrollTop;
    const bottom = top + el.clientHeight;
    let highest = 0;
    for (const item of virtualizer.getVirtualItems()) {
      if (item.end <= top || item.start >= bottom) continue;
      const row = list[item.index];
      if (row?.type !== "message") continue;
      const seq = readableSeq(row.message, conversation.lastSeq.current);
      if (seq !== null && seq > highest) highest = seq;
    }
    if (highest > 0) conversation.markRead(highest);
  }, [jumpPending, ready, inWindow, virtualizer, list, conversation]);

  useEffect(() => {
    reportRead();
    const visible = () => reportRead();
    document.addEventListener("visibilitychange", visible);
    window.addEventListener("resize", visible);
    return () => {
      document.removeEventListener("visibilitychange", visible);
      window.removeEventListener("resize", visible);
    };
  }, [reportRead]);

  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    const nearBottom = el.scrollHeight - el.scrollTop - el.clientHeight <= STUCK_PX;
    stuck.current = !inWindow && nearBottom;
    if (stuck.current) setNewMessages(false);
    // Older messages when the top comes near, only on the live list and not during a jump.
    if (!inWindow && !jumpPending && conversation.hasMore && el.scrollTop < 200 && !loadingOlder.current) loadOlder();
    reportRead();
    // Only the mention bar follows each step: the view itself renders when its rows change.
    scrolled.bump();
  };

  const loadingOlder = useRef(false);
  // The message at the top of the view and its distance from the top, kept while older ones go in above.
  const anchor = useRef<{ key: string; offset: number } | null>(null);
  const loadOlder = useCallback(() => {
    loadingOlder.current = true;
    const el = scroller.current;
    if (el && !jumpPending) {
      // From the measurements: the rendered range may still be that of an earlier scroll position.
      const measured = virtualizer.measurementsCache;
      let index = virtualizer.getVirtualItemForOffset(el.scrollTop)?.index ?? 0;
      while (index < measured.length && list[index]?.type !== "message") index++;
      const top = measured[index];
      if (top) anchor.current = { key: String(top.key), offset: top.start - el.scrollTop };
    }
    return conversation.loadOlder().catch(() => toast(MORE_FAILED)).finally(() => {
      loadingOlder.current = false;
      // The cache's part and the service's page may come as two changes, and the rows
      // drawn after them are measured in later frames (on a busy machine, before the
      // list has seen its own scroll): the anchor holds until it stops moving.
      releaseAnchor(anchor.current);
    });
  }, [conversation, toast, virtualizer, list, jumpPending]);

  const holdAnchor = (): number | null => {
    const held = anchor.current;
    const el = scroller.current;
    if (!held || !el) return null;
    const index = indexOf.get(held.key);
    const item = index === undefined ? undefined : virtualizer.measurementsCache[index];
    if (!item) return null;
    const at = item.start - held.offset;
    if (Math.abs(el.scrollTop - at) >= 1) el.scrollTop = at;
    return at;
  };
  const holdRef = useRef(holdAnchor);
  holdRef.current = holdAnchor;

  /** Lets go of `held` once it stayed put for two frames (at most about half a second). */
  function releaseAnchor(held: { key: string; offset: number } | null) {
    let last: number | null = null;
    let still = 0;
    let frames = 0;
    const step = () => {
      if (anchor.current !== held) return;
      const at = holdRef.current();
      still = at !== null && at === last ? still + 1 : 0;
      last = at;
      if (at === null || still >= 2 || ++frames > 30) anchor.current = null;
      else requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  }

  // Every render while held: the measurements of rows drawn later move the rows above.
  useLayoutEffect(() => {
    holdAnchor();
  });
  // The person's own scrolling ends the hold at once.
  const letGo = () => (anchor.current = null);

  // A short list leaves no room to scroll: ask for more while the top sentinel shows.
  useEffect(() => {
    const el = scroller.current;
    if (!el || inWindow || jumpPending || !ready || !conversation.hasMore || loadingOlder.current) return;
    if (el.scrollHeight <= el.clientHeight + 200) void loadOlder();
  }, [list.length, inWindow, jumpPending, ready, conversation.hasMore, loadOlder]);

  // Jumps to a message: in the list, scroll and flash; otherwise page older (or open a window) until it is.
  useEffect(() => {
    if (!target) return;
    const attempt = currentJump?.attempt ?? 0;
    const state = jumpStateOf(jumps.current, cid, target, entry, attempt);
    if (state.done || state.failed || state.busy) return;
    stuck.current = false;
    // Before the newest page is in, the list may hold what a background sync
    // stored, which the page then drops as not joining up: wait for it.
    if (!conversation.initialPageSettled) return;
    const index = list.findIndex((r) => r.type === "message" && r.key === target);
    if (index >= 0) {
      state.done = true;
      requestAnimationFrame(() => {
        virtualizer.scrollToIndex(index, { align: "center" });
        requestAnimationFrame(() => {
          if (!reducedMotion()) {
            setFlashId(target);
            clock().setTimeout(() => setFlashId((f) => (f === target ? null : f)), FLASH_MS);
          }
          const mention = currentJump?.mention;
          const element = scroller.current?.querySelector<HTMLElement>(`[data-row-id="${CSS.escape(target)}"]`);
          if (mention && element && document.visibilityState === "visible" && onScreen(element, scroller.current!)) {
            element.focus({ preventScroll: true });
            mention.reached();
          }
          setTick((t) => t + 1);
        });
      });
      return;
    }
    if (!conversation.initialPageSettled || loadingOlder.current || win.busy) return;
    const mention = currentJump?.mention;
    const oldest = conversation.messages.find(isStored)?.seq ?? 0;
    const cursor = mention ? mention.seq : oldest;
    if ((!mention && !conversation.hasMore) || !cursor || state.tried.has(cursor)) {
      state.failed = true;
      toast(UNAVAILABLE_TARGET);
      return;
    }
    state.tried.add(cursor);
    state.busy = true;
    const load = mention ? win.open(target, mention.seq).then((ok) => (ok ? undefined : Promise.reject(new Error("gone")))) : loadOlder();
    void Promise.resolve(load).then(
      () => {
        state.busy = false;
        setTick((t) => t + 1);
      },
      (failure: unknown) => {
        state.busy = false;
        state.failed = true;
        toast(failure instanceof Error && failure.message === "gone" ? UNAVAILABLE_TARGET : TARGET_FAILED);
      },
    );
  }, [target, currentJump, list, ready, conversation.initialPageSettled, conversation.hasMore, conversation.messages, win, cid, entry, virtualizer, toast, loadOlder, tick]);

  const jumpTo = (id: string) => {
    const keep = win.current && win.current.messages.some((m) => m.id === id) ? win.current.key : null;
    setJump({ account, conversation: cid, entry, id, windowKey: keep, attempt: ++attempts.current });
  };

  const jumpToMention = (mention: UnseenMention, reached: () => void) => {
    const attempt = ++attempts.current;
    setJump({
      account, conversation: cid, entry, id: mention.id, attempt, mention: { ...mention, reached },
      windowKey: list.some((r) => r.key === mention.id) ? null : `${me.id}|${cid}|${entry}|${attempt}`,
    });
  };

  const backToLatest = () => {
    setJump(null);
    stuck.current = true;
    setNewMessages(false);
    requestAnimationFrame(toBottom);
  };

  const send = async (text: string, files: Attachment[]) => {
    stuck.current = true;
    await conversation.send(text, replyTo, files);
    setReplyTo(null);
    setJump(null);
    requestAnimationFrame(toBottom);
  };

  const where = useCallback((id: string): "above" | "visible" | "below" | "absent" => {
    const el = scroller.current;
    const index = indexOf.get(id);
    if (!el || index === undefined) return "absent";
    const item = virtualizer.measurementsCache[index];
    if (!item) return "absent";
    if (item.end <= el.scrollTop) return "above";
    if (item.start >= el.scrollTop + el.clientHeight) return "below";
    return "visible";
  }, [indexOf, virtualizer]);

  const mediaItems = useMemo(
    () => win.messages.flatMap((m) => (m.deleted_at ? [] : m.attachments.filter((a) => (a.kind === "photo" || a.kind === "video") && a.url))),
    [win.messages],
  );

  const mayWrite = props.mayWork && !props.readOnly;
  // The reaction the picker chooses goes to the message whose menu opened it.
  const [reacting, setReacting] = useState<((emoji: string) => void) | null>(null);
  const surface = useMemo<MessageSurface>(() => ({
    mayWork: props.mayWork && !props.readOnly,
    names: props.names ?? [],
    agentNames: (props.agents ?? []).map((a) => a.name),
    taskBase: `/p/${props.project}`,
    viewers: {},
    project: props.project,
    meName: props.me.name,
    pickEmoji: (choose) => setReacting(() => choose),
    ...(props.makeTask ? { makeTask: props.makeTask } : {}),
  }), [props.mayWork, props.readOnly, props.names, props.agents, props.project, props.makeTask, props.me.name]);

  const toggleSelect = (m: Message) => setSelection((s) => {
    const next = new Set(s ?? []);
    if (next.has(m.id)) next.delete(m.id);
    else if (next.size < SELECTION_LIMIT) next.add(m.id);
    return next;
  });

  const background = chatBackground(props.background ?? props.workspaceBackground ?? "marmalade") ?? chatBackground("marmalade")!;
  const showNames = props.kind !== "direct";
  const empty = props.kind === "project" || props.kind === "space" ? "Nothing here yet. Say hello." : "No messages yet. Say hello.";
  // The first stored message at the top of the view: a mention older than it is above,
  // whether or not it is loaded, and wherever the list's measures stand.
  const topSeq = useCallback((): number => {
    const el = scroller.current;
    if (el) {
      for (const item of virtualizer.getVirtualItems()) {
        const row = list[item.index];
        if (item.end > el.scrollTop && row?.type === "message" && isStored(row.message)) return row.message.seq;
      }
    }
    return conversation.messages.find(isStored)?.seq ?? 0;
  }, [virtualizer, list, conversation.messages]);

  // What the rows' buttons reach, always the latest: a row drawn earlier and kept
  // as it was still acts on the current state.
  const live = useRef({ conversation, toast, jumpTo, toggleSelect, mediaItems });
  live.current = { conversation, toast, jumpTo, toggleSelect, mediaItems };
  const actions = useMemo(() => ({
    react: (id: string, emoji: string) => void live.current.conversation.react(id, emoji),
    reply: (message: Message) => setReplyTo(message),
    forward: (message: Message) => setForwarding([message.id]),
    select: (message: Message) => setSelection(new Set([message.id])),
    startEdit: (message: Message) => setEditing(message.id),
    cancelEdit: () => setEditing(null),
    saveEdit: async (id: string, body: string) => {
      await live.current.conversation.edit(id, body);
      setEditing(null);
    },
    retry: (id: string) => void live.current.conversation.retry(id).catch((e: unknown) => live.current.toast(e instanceof Error ? e.message : TARGET_FAILED)),
    jump: (id: string) => live.current.jumpTo(id),
    openMedia: (id: string) => setMedia(Math.max(0, live.current.mediaItems.findIndex((a) => a.id === id))),
    toggle: (m: Message) => live.current.toggleSelect(m),
  }), []);

  const renderRow = (row: ViewRow) => {
    if (row.type === "day") return <div className="day-chip flex justify-center"><span className="bg-surface rounded-pill quiet text-12">{row.label}</span></div>;
    const m = row.message;
    if (m.notice) return <SystemMessage m={m} />;
    const canPick = selection !== null && selectable(m, !!props.readOnly);
    return (
      <div className={`view-message flex items-start${selection ? " selecting" : ""}`} aria-busy={row.stream === "working" || undefined} aria-live={row.stream ? "polite" : undefined}>
        {selection !== null ? (
          <input
            type="checkbox"
            className="select-box"
            aria-label="Select message"
            checked={selection.has(m.id)}
            disabled={!canPick || (!selection.has(m.id) && selection.size >= SELECTION_LIMIT)}
            onChange={() => actions.toggle(m)}
          />
        ) : null}
        <div className="view-bubble" inert={selection !== null || undefined}>
          <MessageBubble
            m={m}
            stream={row.stream ?? null}
            own={m.author_id === me.id}
            lead={row.lead}
            showNames={showNames}
            meId={me.id}
            editing={editing === m.id}
            onReact={actions.react}
            onReply={actions.reply}
            onForward={actions.forward}
            onSelect={selectable(m, !!props.readOnly) ? actions.select : undefined}
            onStartEdit={actions.startEdit}
            onCancelEdit={actions.cancelEdit}
            onSaveEdit={actions.saveEdit}
            onDelete={setDeleting}
            onRetry={actions.retry}
            onJump={actions.jump}
            onOpenMedia={actions.openMedia}
          />
        </div>
      </div>
    );
  };

  // A row's content is made again only when the row or what it shows changed:
  // scrolling renders the view on every step, and the same element lets React
  // skip the rows already on screen.
  const drawn = useRef(new Map<string, { row: ViewRow; deps: readonly unknown[]; node: ReactNode }>());
  const rowDeps = [selection, editing, showNames, me.id, props.readOnly];
  const nextDrawn = new Map<string, { row: ViewRow; deps: readonly unknown[]; node: ReactNode }>();
  const rowContent = (row: ViewRow): ReactNode => {
    const held = drawn.current.get(row.key);
    const kept = held && sameRow(held.row, row) && held.deps.every((d, i) => d === rowDeps[i]) ? held : { row, deps: rowDeps, node: renderRow(row) };
    nextDrawn.set(row.key, kept);
    return kept.node;
  };
  useLayoutEffect(() => {
    drawn.current = nextDrawn;
  });

  return (
    <MessageSurfaceContext.Provider value={surface}>
      <section
        className="conversation-view stack grow relative full-height min-h-0"
        aria-label={props.title}
        data-state={conversation.state}
        data-chat-background={background.key}
        style={{ ["--chat-tint" as string]: background.tint }}
        onDragOver={(e) => {
          if (!mayWrite || !e.dataTransfer.types.includes("Files")) return;
          e.preventDefault();
          setDragging(true);
        }}
        onDragLeave={(e) => {
          if (e.currentTarget === e.target) setDragging(false);
        }}
        onDrop={(e) => {
          if (!mayWrite) return;
          e.preventDefault();
          setDragging(false);
          uploads.queue.add([...e.dataTransfer.files]);
        }}
      >
        <header className="conversation-header row gap-3 bg-surface border-bottom-line pad-2-4">
          {!embedded && props.listHref ? (
            <Link className="conversation-back items-center gap-1 hidden ink text-14 no-underline" to={props.listHref}><ArrowLeft size={18} aria-hidden="true" /> All chats</Link>
          ) : null}
          <Avatar name={props.title} src={props.avatar ?? null} size={36} />
          <div className="stack grow min-w-0">
            {props.onTitleClick ? (
              <button type="button" className="text-button conversation-title-button stack items-start color-inherit text-left" title="View chat members" onClick={props.onTitleClick}>
                <strong>{props.title}</strong>
                {props.subtitle ? <span>{props.subtitle}</span> : null}
              </button>
            ) : (
              <>
                <strong className="conversation-title">{props.title}</strong>
                {props.subtitle ? <span className="conversation-subtitle">{props.subtitle}</span> : null}
              </>
            )}
          </div>
          <div className="flex gap-1">{props.actions}</div>
        </header>
        {props.callStatus}
        {!embedded ? (
          <PinnedMessagesBar project={props.project} conversationId={cid} scope={props.scope ?? null} chatHref={`/p/${props.project}/chat/${cid}`} />
        ) : null}
        <div className="stack grow relative min-h-0">
          <MentionJump
            key={`${account}|${cid}`}
            conversationId={cid}
            ready={ready}
            where={where}
            topSeq={topSeq}
            onJump={jumpToMention}
            tick={tick}
            scrolled={scrolled}
          />
          {inWindow && win.current?.has_older ? (
            <button type="button" className="window-more font-inherit inline-row gap-1-5 pointer absolute bg-surface border-line rounded-pill shadow-overlay text-13 top" disabled={win.busy} onClick={() => void win.more("before").catch(() => toast(MORE_FAILED))}>
              Load earlier messages
            </button>
          ) : null}
          <div ref={scroller} className="conversation-scroll grow min-h-0 scroll-y" onScroll={onScroll} onWheel={letGo} onTouchMove={letGo} onKeyDown={letGo} data-testid="message-list">
            {conversation.state === "loading" && list.length === 0 ? (
              <div className="conversation-state row justify-center gap-2 quiet"><Spinner /> <span>Loading messages</span></div>
            ) : conversation.state === "error" && list.length === 0 ? (
              <div className="conversation-state row justify-center gap-2 quiet" role="alert">{conversation.error}</div>
            ) : ready && list.length === 0 ? (
              <div className="conversation-state row justify-center gap-2 quiet">{empty}</div>
            ) : null}
            <div className="conversation-rows relative full-width" style={{ height: totalSize }}>
              {virtualizer.getVirtualItems().map((item) => {
                const row = list[item.index]!;
                return (
                  <div
                    key={item.key}
                    ref={virtualizer.measureElement}
                    data-index={item.index}
                    data-row-id={row.type === "message" ? row.key : undefined}
                    data-seq={row.type === "message" && isStored(row.message) ? row.message.seq : undefined}
                    tabIndex={row.type === "message" ? -1 : undefined}
                    className={`conversation-row full-width absolute top-0 left-0${flashId === row.key ? " flash" : ""}`}
                    style={{ transform: `translateY(${item.start}px)` }}
                  >
                    {rowContent(row)}
                  </div>
                );
              })}
            </div>
            {conversation.typing && !inWindow ? <p className="typing-line quiet" aria-live="polite">{conversation.typing}</p> : null}
          </div>
          {inWindow && win.current?.has_newer ? (
            <button type="button" className="window-more font-inherit inline-row gap-1-5 pointer absolute bg-surface border-line rounded-pill shadow-overlay text-13 bottom" disabled={win.busy} onClick={() => void win.more("after").catch(() => toast(MORE_FAILED))}>
              Load later messages
            </button>
          ) : null}
          {inWindow ? (
            <button type="button" className="new-messages font-inherit inline-row gap-1-5 pointer absolute bg-surface border-line rounded-pill shadow-overlay text-13" onClick={backToLatest}><ArrowDown size={14} aria-hidden="true" /> Back to latest</button>
          ) : newMessages ? (
            <button type="button" className="new-messages font-inherit inline-row gap-1-5 pointer absolute bg-surface border-line rounded-pill shadow-overlay text-13" onClick={backToLatest}><ArrowDown size={14} aria-hidden="true" /> New messages</button>
          ) : null}
          {dragging ? <div className="drop-files centered absolute rounded-lg no-events semibold" aria-hidden="true">Drop files to attach them</div> : null}
        </div>
        {selection !== null ? (
          <div className="selection-bar row gap-3 bg-surface border-top-line pad-3-4" role="toolbar" aria-label="Selected messages">
            <button className="font-inherit pointer bg-surface border-control rounded-pill" type="button" onClick={() => setSelection(null)}>Cancel</button>
            <span className="grow">{selection.size} selected</span>
            <button
              type="button"
              className="primary font-inherit pointer bg-surface border-control rounded-pill"
              disabled={selection.size === 0}
              onClick={() => setForwarding(list.filter((r) => r.type === "message" && selection.has(r.key)).map((r) => r.key))}
            >
              Forward selected messages
            </button>
          </div>
        ) : mayWrite ? (
          <Composer
            conversationId={cid}
            meId={me.id}
            project={props.project}
            placeholder={props.placeholder}
            replyTo={replyTo}
            uploads={uploads}
            onCancelReply={() => setReplyTo(null)}
            {...(props.onOpenFeedback ? { onOpenFeedback: props.onOpenFeedback } : {})}
            {...(props.onShowSupport ? { onShowSupport: props.onShowSupport } : {})}
            inBotDm={!!props.inBotDm}
            title={props.title}
            onSend={send}
            onTyping={conversation.typed}
            onProblem={toast}
            suggestion={conversation.suggestion?.text ?? null}
            onUseSuggestion={conversation.clearSuggestion}
            {...(members !== undefined ? { members } : {})}
            agents={props.agents ?? []}
            onCreatePoll={() => setPolling(true)}
            pollOpen={polling}
            onEditImage={setEditorKey}
            editorOpen={editorKey !== null}
          />
        ) : (
          <p className="flush bg-surface border-top-line pad-3-4 quiet text-center">{VIEWER_LINE}</p>
        )}
      </section>
      {forwarding ? (
        <ForwardDialog
          conversationId={cid}
          messageIds={forwarding}
          onClose={() => setForwarding(null)}
          onDone={(title) => {
            setForwarding(null);
            setSelection(null);
            toast(`Forwarded to ${title}.`);
          }}
        />
      ) : null}
      {deleting ? <DeleteMessageDialog message={deleting} onConfirm={() => conversation.remove(deleting.id)} onClose={() => setDeleting(null)} /> : null}
      {media !== null && mediaItems.length > 0 ? (
        <MediaViewer items={mediaItems} index={Math.min(media, mediaItems.length - 1)} onIndex={setMedia} onClose={() => setMedia(null)} />
      ) : null}
      {polling ? <PollComposer conversation={cid} onClose={() => setPolling(false)} /> : null}
      {editorKey !== null ? (
        <ImageEditor
          item={uploads.items.find((i) => i.key === editorKey) ?? null}
          onClose={() => setEditorKey(null)}
          onSave={(file) => {
            uploads.queue.replace(editorKey, file);
            setEditorKey(null);
          }}
        />
      ) : null}
      {reacting ? (
        <div className="reaction-picker centered fixed inset-0 no-events">
          <EmojiPicker
            onEmoji={(emoji) => {
              reacting(emoji);
              setReacting(null);
            }}
            onProblem={toast}
            onClose={() => setReacting(null)}
          />
        </div>
      ) : null}
    </MessageSurfaceContext.Provider>
  );
}

function jumpStateOf(map: Map<string, JumpState>, cid: string, target: string, entry: string, attempt: number): JumpState {
  const key = `${cid}|${target}|${entry}|${attempt}`;
  let state = map.get(key);
  if (!state) map.set(key, (state = { busy: false, done: false, failed: false, tried: new Set() }));
  return state;
}

/** Rows are made anew whenever the list changes (an older page goes in): the same message drawn the same way is the same row. */
function sameRow(a: ViewRow, b: ViewRow): boolean {
  if (a === b) return true;
  if (a.type === "day" || b.type === "day") return a.type === b.type && a.key === b.key && (a as { label: string }).label === (b as { label: string }).label;
  return a.key === b.key && a.message === b.message && a.stream === b.stream && a.lead === b.lead;
}

function historyEntry(fallback: string): string {
  const idx = (window.history.state as { idx?: unknown } | null)?.idx;
  return typeof idx === "number" ? `#${idx}` : fallback;
}

function onScreen(element: HTMLElement, scroller: HTMLElement): boolean {
  const a = element.getBoundingClientRect();
  const b = scroller.getBoundingClientRect();
  return a.bottom > b.top && a.top < b.bottom;
}
