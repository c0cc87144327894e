// The state of one open conversation for one account: filled from the device
// and the service, kept current by realtime frames and refreshes, and the
// user's own messages sent, retried, edited, removed and reacted to. The device
// stores and window events name the account by its sign-in uid; messages,
// reads and typing name people by person id.
import { clock, every } from "../../app/api/clock.js";
import { ApiError } from "../../app/api/errors.js";
import { frameBatch } from "../../app/realtime/frameBatch.js";
import type { OutgoingFrame, RealtimeFrame } from "../../app/realtime/frames.js";
import { MESSAGES_STORED_EVENT, READ_SAVED_EVENT } from "../cache/index.js";
import { isStored, UNSAVED_SEQ, type Attachment, type ChatSuggestion, type Message, type ReadPosition } from "../types.js";
import { AgentStreamStore, type StreamMap } from "./agentStreams.js";
import { defaultDeps, type ConversationDeps } from "./deps.js";
import { highestStoredSeq, joiningPart, lowestStoredSeq, mergeMessages, patchMessages } from "./merge.js";
import { ReadQueue } from "./readQueue.js";
import { TypingTracker, typingSender } from "./typing.js";

export const LOAD_FAILED = "We could not load this chat.";
export const UNAVAILABLE = "This chat is no longer available.";

export const REFRESH_EVERY_MS = 15_000;
export const CACHE_WRITE_DELAY_MS = 250;
const RECEIPT_SLICE = 200;
const STREAM_SLICE = 100;

export interface ConversationMe {
  id: string;
  name: string;
  avatar_url: string | null;
}

export interface ConversationChannel {
  send(frame: OutgoingFrame): void;
  connected(): boolean;
}

export type ConversationState = "loading" | "ready" | "error";

export interface ConversationSnapshot {
  messages: Message[];
  reads: ReadPosition[];
  hasMore: boolean;
  state: ConversationState;
  error: string | null;
  initialPageSettled: boolean;
  drafts: StreamMap;
  suggestion: ChatSuggestion | null;
  /** "Ann is typing…", or null. */
  typing: string | null;
}

export const emptySnapshot: ConversationSnapshot = {
  messages: [],
  reads: [],
  hasMore: false,
  state: "loading",
  error: null,
  initialPageSettled: false,
  drafts: new Map(),
  suggestion: null,
  typing: null,
};

function statusOf(failure: unknown): number | null {
  return failure instanceof ApiError ? failure.status : null;
}

function isGone(failure: unknown): boolean {
  const status = statusOf(failure);
  return status === 403 || status === 404;
}

function isMessage(value: unknown): value is Message {
  return !!value && typeof value === "object" && typeof (value as Message).id === "string";
}

function hidden(): boolean {
  return typeof document !== "undefined" && document.visibilityState === "hidden";
}

function slices<T>(items: readonly T[], size: number): T[][] {
  const out: T[][] = [];
  for (let at = 0; at < items.length; at += size) out.push(items.slice(at, at + size));
  return out;
}

function replyQuote(quoted: Message | null): Pick<Message, "reply_to" | "reply_body" | "reply_author" | "reply_deleted"> {
  if (!quoted) return { reply_to: null, reply_body: null, reply_author: null, reply_deleted: false };
  const text = quoted.body ? [...quoted.body].slice(0, 140).join("") : quoted.attachments?.length ? "File" : "";
  return { reply_to: quoted.id, reply_body: text, reply_author: quoted.author_name, reply_deleted: !!quoted.deleted_at };
}

export class ConversationSession {
  /** The highest stored seq seen; read by the view without a render. */
  readonly lastSeq = { current: 0 };
  private shown: ConversationSnapshot = emptySnapshot;

  /** What this session works on: with what the channel brought merged in, so nothing acts on a list that is a frame behind. */
  private get snap(): ConversationSnapshot {
    this.live.flush();
    return this.shown;
  }
  private readonly listeners = new Set<() => void>();
  private alive = false;
  private readonly deps: ConversationDeps;
  private readonly streams: AgentStreamStore;
  private readonly readQueue: ReadQueue;
  private readonly typingTracker: TypingTracker;
  private readonly typingFrame: () => void;
  private readonly inFlight = new Set<string>();
  // Outbox rows already deleted for stored copies: every refresh brings my messages again.
  private readonly cleared = new Set<string>();
  private readonly stops: (() => void)[] = [];
  private cacheTimer: unknown = null;
  private refreshing = false;
  private checkingStreams = false;
  private catchingUp = false;
  private receiptsRunning = false;
  private receiptsAgain = false;
  private receiptsGeneration = 0;
  private readAsked = 0;
  // Settles once the first page request ended: true when it brought a page.
  private firstPage: Promise<boolean> = Promise.resolve(false);
  private pageSettled: (ok: boolean) => void = () => {};
  // My messages shown as failed whose copy never reached the outbox.
  private readonly unsaved = new Set<string>();

  /** `account` is the sign-in uid; `me` the signed-in person (the person id is `me().id`). */
  constructor(
    readonly conversationId: string,
    readonly account: string,
    private readonly me: () => ConversationMe,
    private readonly channel: ConversationChannel,
    deps: Partial<ConversationDeps> = {},
  ) {
    this.deps = { ...defaultDeps, ...deps };
    this.streams = new AgentStreamStore((drafts) => this.update({ drafts }));
    this.typingTracker = new TypingTracker(me().id, () => this.update({}));
    this.typingFrame = typingSender(() => this.channel.send({ type: "typing", conversation_id: this.conversationId }));
    this.readQueue = new ReadQueue({
      post: (seq) => this.deps.api.read(this.conversationId, seq),
      saved: () =>
        window.dispatchEvent(new CustomEvent(READ_SAVED_EVENT, { detail: { account: this.account, conversation: this.conversationId } })),
    });
  }

  /** The person id: the author id of my messages and the user id of my reads. */
  get person(): string {
    return this.me().id;
  }

  /** What the page shows: the channel's latest messages go in once a frame. */
  get snapshot(): ConversationSnapshot {
    return this.shown;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): ConversationSnapshot => this.snap;

  start(): void {
    if (this.alive) return;
    this.alive = true;
    this.firstPage = new Promise((resolve) => (this.pageSettled = resolve));
    this.stops.push(
      every(REFRESH_EVERY_MS, () => {
        void this.refresh();
        void this.checkLiveReplies();
      }),
    );
    const on = (target: EventTarget, type: string, run: (event: Event) => void) => {
      target.addEventListener(type, run);
      this.stops.push(() => target.removeEventListener(type, run));
    };
    const wake = () => {
      this.streams.checking();
      this.readQueue.now();
      void this.refresh();
    };
    on(window, "focus", wake);
    on(window, "online", wake);
    on(window, "offline", () => this.streams.checking());
    on(document, "visibilitychange", () => {
      if (!hidden()) {
        this.streams.checking();
        void this.refresh();
      }
    });
    on(window, MESSAGES_STORED_EVENT, (event) => {
      const detail = (event as CustomEvent<{ account?: unknown; cid?: unknown; messages?: unknown }>).detail;
      if (detail?.account === this.account && detail.cid === this.conversationId && Array.isArray(detail.messages)) {
        this.merge(this.joining(detail.messages as Message[]));
      }
    });
    void this.open();
  }

  stop(): void {
    this.alive = false;
    this.live.cancel();
    for (const stop of this.stops.splice(0)) stop();
    if (this.cacheTimer !== null) clock().clearTimeout(this.cacheTimer);
    this.cacheTimer = null;
    this.readQueue.stop();
    this.typingTracker.stop();
    this.listeners.clear();
    this.pageSettled(false);
  }

  // Publishing

  private update(change: Partial<ConversationSnapshot>): void {
    if (!this.alive) return;
    const previous = this.shown;
    const next = { ...previous, ...change };
    const onScreen = new Set([...next.drafts.values()].filter((s) => s.text !== "" || s.steps.length > 0).map((s) => s.author_id));
    next.typing = this.typingTracker.line(onScreen);
    this.shown = next;
    if (next.messages !== previous.messages) this.scheduleCacheWrite();
    for (const listener of [...this.listeners]) listener();
  }

  /**
   * Messages from the channel, merged once a frame: a burst of them costs one
   * pass over the list and one render, not one for each.
   */
  private readonly live = frameBatch<Message>((messages) => this.mergeNow(messages));

  /** The one path by which messages enter the list; what the channel brought goes in first. */
  merge(batch: readonly Message[], initial = false): void {
    this.live.flush();
    this.mergeNow(batch, initial);
  }

  private mergeNow(batch: readonly Message[], initial = false): void {
    if (!this.alive) return;
    const mine = batch.filter((message) => isMessage(message) && message.conversation_id === this.conversationId);
    if (mine.length === 0) {
      if (initial) this.streams.observe([], true);
      return;
    }
    const stored = mine.filter(isStored);
    for (const message of stored) {
      if (message.author_id !== this.person || this.cleared.has(message.id)) continue;
      // The service has it now; a failed delete is tried again by the next copy.
      this.cleared.add(message.id);
      this.deps.outbox.remove(this.account, message.id).catch(() => this.cleared.delete(message.id));
    }
    const messages = mergeMessages(this.snap.messages, mine);
    this.update({ messages });
    this.streams.observe(stored, initial);
    this.lastSeq.current = Math.max(this.lastSeq.current, highestStoredSeq(stored));
  }

  private takeReads(reads: ReadPosition[] | undefined): void {
    const list = Array.isArray(reads) ? reads.filter((read) => read && typeof read.user_id === "string") : [];
    const mine = list.find((read) => read.user_id === this.person);
    if (mine) this.readQueue.confirmed(mine.last_read_seq);
    // My own position moves ahead of the service's while a read POST is on its way.
    const next =
      this.readAsked > (mine?.last_read_seq ?? 0)
        ? [...list.filter((read) => read.user_id !== this.person), { user_id: this.person, last_read_seq: this.readAsked }]
        : list;
    this.update({ reads: next });
  }

  // Opening

  private async open(): Promise<void> {
    const { api, cache, outbox } = this.deps;
    const cid = this.conversationId;
    const account = this.account;
    const page = api.newest(cid).then(
      (answer) => ({ ok: true as const, answer }),
      (failure: unknown) => ({ ok: false as const, failure }),
    );
    const [cached, queued] = await Promise.all([
      cache.read(account, cid).catch(() => null),
      outbox.read(account, cid).catch(() => [] as Message[]),
    ]);
    if (!this.alive) return;
    if (cached) {
      this.merge(cached.messages, true);
      this.update({ hasMore: cached.hasMore });
    }
    this.mergeQueued(queued);
    if ((cached && cached.messages.length > 0) || queued.length > 0) this.update({ state: "ready" });

    const result = await page;
    if (!this.alive) return;
    this.pageSettled(result.ok);
    if (result.ok) {
      this.dropUnjoined(result.answer.messages, result.answer.has_more);
      this.merge(result.answer.messages, true);
      this.update({ hasMore: result.answer.has_more, state: "ready", error: null, initialPageSettled: true });
      this.takeReads(result.answer.reads);
      const inPage = new Set(result.answer.messages.map((message) => message.id));
      const again = await outbox.read(account, cid).catch(() => [] as Message[]);
      if (this.alive) this.mergeQueued(again.filter((message) => !inPage.has(message.id)));
      return;
    }
    const failure = result.failure;
    if (isGone(failure)) this.forget();
    else if (statusOf(failure) === 0) {
      const again = await outbox.read(account, cid).catch(() => [] as Message[]);
      if (!this.alive) return;
      this.mergeQueued(again);
    }
    this.update({
      state: "error",
      error: failure instanceof ApiError ? failure.message : LOAD_FAILED,
      initialPageSettled: true,
    });
  }

  /**
   * Cached messages below the newest page stay only when they join up with it:
   * past a gap in between they would hide the missing part from paging and
   * catch-up, and the read position could pass messages never shown.
   */
  private dropUnjoined(page: readonly Message[], hasMore: boolean): void {
    const oldest = lowestStoredSeq(page);
    const below = this.snap.messages.filter((m) => isStored(m) && (oldest === 0 || m.seq < oldest));
    if (below.length === 0) return;
    if (hasMore && oldest > 0 && joiningPart(below, oldest).length > 0) return;
    const gone = new Set(below.map((m) => m.id));
    this.update({ messages: this.snap.messages.filter((m) => !gone.has(m.id)) });
  }

  /** What background sync stored, without a run far below the shown ones that would leave a gap. */
  private joining(batch: readonly Message[]): Message[] {
    const oldest = lowestStoredSeq(this.snap.messages);
    if (oldest === 0) return [...batch];
    const below = batch.filter((m) => isStored(m) && m.seq < oldest);
    const kept = new Set(joiningPart(below, oldest).map((m) => m.id));
    return batch.filter((m) => !isStored(m) || m.seq >= oldest || kept.has(m.id));
  }

  private mergeQueued(queued: readonly Message[]): void {
    this.merge(queued.filter((message) => !this.inFlight.has(message.id)));
  }

  /**
   * The conversation is gone for this account: its live replies, list, cached
   * thread and unsendable outbox rows all go.
   */
  private forget(): void {
    this.streams.discard();
    this.receiptsGeneration++;
    this.update({ messages: [] });
    const { cache, outbox } = this.deps;
    cache.remove(this.account, this.conversationId).catch(() => undefined);
    outbox.removeConversation(this.account, this.conversationId).catch(() => undefined);
  }

  private unavailable(): void {
    this.forget();
    this.update({ state: "error", error: UNAVAILABLE });
  }

  // Cache write and delivered mark

  private scheduleCacheWrite(): void {
    const on = clock();
    if (this.cacheTimer !== null) on.clearTimeout(this.cacheTimer);
    this.cacheTimer = on.setTimeout(() => {
      this.cacheTimer = null;
      void this.writeCache();
    }, CACHE_WRITE_DELAY_MS);
  }

  private async writeCache(): Promise<void> {
    const { messages, hasMore, state } = this.snap;
    const cid = this.conversationId;
    if (!this.alive || state !== "ready" || messages.length === 0) return;
    if (messages.some((message) => message.conversation_id !== cid)) return;
    const stored = messages.filter((message) => isStored(message) && !message.status);
    const saved = await this.deps.cache.write(this.account, cid, stored, hasMore).catch(() => false);
    const seq = highestStoredSeq(stored);
    if (saved && this.alive && seq > 0) this.deps.api.delivered(cid, seq).catch(() => undefined);
  }

  // Refreshes

  async refresh(): Promise<void> {
    if (!this.alive || hidden() || this.refreshing) return;
    this.refreshing = true;
    try {
      const page = await this.deps.api.newest(this.conversationId);
      if (!this.alive) return;
      this.merge(page.messages);
      this.takeReads(page.reads);
      this.update({ state: "ready", error: null });
      void this.refreshReceipts();
    } catch (failure) {
      if (this.alive && isGone(failure)) this.unavailable();
    } finally {
      this.refreshing = false;
    }
  }

  async refreshReceipts(): Promise<void> {
    if (!this.alive) return;
    if (this.receiptsRunning) {
      this.receiptsAgain = true;
      return;
    }
    this.receiptsRunning = true;
    try {
      do {
        this.receiptsAgain = false;
        const generation = ++this.receiptsGeneration;
        const ids = this.snap.messages
          .filter((message) => message.author_id === this.person && isStored(message) && !message.deleted_at)
          .map((message) => message.id);
        for (const slice of slices(ids, RECEIPT_SLICE)) {
          let records;
          try {
            records = await this.deps.api.receipts(this.conversationId, slice);
          } catch {
            continue;
          }
          if (!this.alive || generation !== this.receiptsGeneration) break;
          const valid = records.filter((record) => record && typeof record.id === "string");
          this.update({ messages: patchMessages(this.snap.messages, valid) });
        }
      } while (this.receiptsAgain && this.alive);
    } finally {
      this.receiptsRunning = false;
    }
  }

  async checkLiveReplies(): Promise<void> {
    if (!this.alive || hidden() || this.checkingStreams || this.streams.current.size === 0) return;
    this.checkingStreams = true;
    try {
      const collected: string[] = [];
      for (const slice of slices([...this.streams.current.values()], STREAM_SLICE)) {
        let active: string[] | null = null;
        try {
          active = await this.deps.api.streams(this.conversationId, slice.map((stream) => stream.id));
        } catch {
          active = null;
        }
        if (!this.alive) return;
        for (const stream of slice) {
          if (this.streams.current.get(stream.id) !== stream) continue;
          if (active === null) this.streams.status(stream.id, "checking");
          else if (active.includes(stream.id)) {
            if (this.channel.connected()) this.streams.status(stream.id, "working");
          } else {
            this.streams.status(stream.id, "checking");
            collected.push(stream.id);
          }
        }
      }
      if (collected.length === 0) return;
      try {
        const page = await this.deps.api.newest(this.conversationId);
        if (this.alive) this.merge(page.messages);
      } catch {
        // The replies end either way: their messages come with the next page.
      }
      if (this.alive) for (const id of collected) this.streams.end(id);
    } finally {
      this.checkingStreams = false;
    }
  }

  private async catchUp(): Promise<void> {
    if (this.catchingUp) return;
    this.catchingUp = true;
    try {
      // Before the first page the only known position is the cache's, maybe
      // none at all: catching up from there would fetch the whole history.
      if (!(await this.firstPage) || !this.alive) return;
      let from = this.lastSeq.current;
      for (;;) {
        const page = await this.deps.api.after(this.conversationId, from);
        if (!this.alive) return;
        this.merge(page.messages);
        this.takeReads(page.reads);
        const highest = highestStoredSeq(page.messages);
        if (!page.has_more || highest <= from) return;
        from = highest;
      }
    } catch {
      // The next reconnect or refresh catches up instead.
    } finally {
      this.catchingUp = false;
    }
  }

  /** Access or membership changed: start over from the service. */
  private async reload(): Promise<void> {
    this.streams.discard();
    this.receiptsGeneration++;
    this.update({ messages: [], state: "loading" });
    this.deps.cache.remove(this.account, this.conversationId).catch(() => undefined);
    try {
      const page = await this.deps.api.newest(this.conversationId);
      if (!this.alive) return;
      this.merge(page.messages);
      this.update({ hasMore: page.has_more, state: "ready", error: null });
      this.takeReads(page.reads);
    } catch (failure) {
      if (!this.alive) return;
      if (isGone(failure)) this.forget();
      this.update({ messages: [], state: "error", error: UNAVAILABLE });
    }
  }

  // Realtime

  receive(frame: RealtimeFrame): void {
    if (!this.alive) return;
    const cid = this.conversationId;
    const mine = frame.conversation_id === cid;
    const message = isMessage(frame.message) ? frame.message : null;
    switch (frame.type) {
      case "space.access_changed":
      case "files.permissions_changed":
        void this.reload();
        return;
      case "conversation.members":
        if (mine) void this.reload();
        return;
      case "connected":
        this.streams.checking();
        void this.checkLiveReplies();
        void this.refreshReceipts();
        this.readQueue.now();
        void this.catchUp();
        return;
      case "chat.suggestion":
        if (mine && typeof frame.after === "string" && typeof frame.text === "string") {
          const streamId = typeof frame.stream_id === "string" ? frame.stream_id : "";
          this.update({ suggestion: { stream_id: streamId, after: frame.after, text: frame.text } });
        }
        return;
      case "message.stream":
      case "message.steps":
        if (mine) this.streams.frame(frame, this.lastSeq.current);
        return;
      case "message.stream_ended":
        if (mine && typeof frame.stream_id === "string") this.streams.end(frame.stream_id);
        return;
      case "message.created":
        if (!message || message.conversation_id !== cid) return;
        if (this.shown.suggestion && this.shown.suggestion.after !== message.id) this.update({ suggestion: null });
        this.typingTracker.message(message.author_id);
        this.live.push(message);
        return;
      case "message.updated":
      case "message.deleted":
        if (message) this.live.push(message);
        return;
      case "delivered.updated":
        if (mine) void this.refreshReceipts();
        return;
      case "read.updated":
        if (!mine || typeof frame.user_id !== "string" || typeof frame.last_read_seq !== "number") return;
        void this.refreshReceipts();
        this.update({
          reads: [
            ...this.shown.reads.filter((read) => read.user_id !== frame.user_id),
            { user_id: frame.user_id, last_read_seq: frame.last_read_seq },
          ],
        });
        return;
      case "typing":
        if (mine && typeof frame.user_id === "string") {
          const doing = typeof frame.doing === "string" && frame.doing ? frame.doing : null;
          this.typingTracker.frame(frame.user_id, typeof frame.name === "string" ? frame.name : "", doing);
        }
        return;
    }
  }

  // The user's actions

  async loadOlder(): Promise<void> {
    if (!this.alive || !this.snap.hasMore) return;
    const oldest = this.snap.messages.find(isStored);
    if (!oldest) return;
    const cached = await this.deps.cache.readBefore(this.account, this.conversationId, oldest.seq).catch(() => null);
    if (!this.alive) return;
    const joined = cached ? joiningPart(cached.messages, oldest.seq) : [];
    const fromCache = joined.length > 0;
    if (cached && fromCache) {
      this.merge(joined);
      this.update({ hasMore: cached.hasMore });
    }
    try {
      const page = await this.deps.api.before(this.conversationId, oldest.seq);
      if (!this.alive) return;
      this.merge(page.messages);
      this.update({ hasMore: page.has_more });
    } catch (failure) {
      if (!this.alive) return;
      if (isGone(failure)) this.unavailable();
      else if (!fromCache) throw failure;
    }
  }

  /** Keeps the message on the device, then posts it. Rejects (and posts nothing) when it could not be kept. */
  async send(body: string, replyTo: Message | string | null = null, attachments: Attachment[] = []): Promise<Message> {
    const me = this.me();
    const quoted = typeof replyTo === "string" ? (this.snap.messages.find((m) => m.id === replyTo) ?? null) : replyTo;
    const message: Message = {
      id: crypto.randomUUID(),
      seq: UNSAVED_SEQ,
      conversation_id: this.conversationId,
      author_id: me.id,
      author_name: me.name,
      author_avatar: me.avatar_url,
      author_kind: "person",
      agent_face: null,
      agent_model: null,
      body,
      ...replyQuote(quoted),
      created_at: new Date(clock().now()).toISOString(),
      edited_at: null,
      deleted_at: null,
      attachments,
      reactions: [],
      actions: [],
      status: "sending",
    };
    try {
      await this.deps.outbox.save(this.account, message, me.id);
    } catch (failure) {
      // Not kept on the device, so not posted: it shows as not sent, and
      // "Try again" saves it first.
      if (!this.alive) throw failure;
      this.unsaved.add(message.id);
      this.merge([{ ...message, status: "failed" }]);
      return { ...message, status: "failed" };
    }
    void this.deliver(message);
    return message;
  }

  async retry(messageId: string): Promise<void> {
    const message = this.snap.messages.find((m) => m.id === messageId);
    if (!message?.status) return;
    if (this.unsaved.has(messageId)) {
      await this.deps.outbox.save(this.account, { ...message, status: "sending" }, this.person);
      this.unsaved.delete(messageId);
    }
    await this.deliver(message);
  }

  private async deliver(message: Message): Promise<void> {
    if (!this.alive || message.author_id !== this.person || message.conversation_id !== this.conversationId) return;
    if (this.inFlight.has(message.id)) return;
    this.inFlight.add(message.id);
    this.merge([{ ...message, status: "sending" }]);
    try {
      const stored = await this.deps.api.send(message);
      if (!isMessage(stored)) throw new Error("no message in the answer");
      this.merge([stored]);
    } catch {
      this.merge([{ ...message, status: "failed" }]);
    } finally {
      this.inFlight.delete(message.id);
    }
  }

  async edit(messageId: string, body: string): Promise<void> {
    const message = await this.deps.api.edit(messageId, body);
    this.merge([message]);
  }

  async react(messageId: string, emoji: string | null): Promise<void> {
    const before = this.snap.messages.find((m) => m.id === messageId);
    if (!before) return;
    const me = this.me();
    const reactions = (before.reactions ?? [])
      .map((reaction) => ({ ...reaction, users: reaction.users.filter((user) => user.id !== me.id) }))
      .filter((reaction) => reaction.users.length > 0);
    if (emoji !== null) {
      const at = reactions.findIndex((reaction) => reaction.emoji === emoji);
      const user = { id: me.id, name: me.name };
      if (at >= 0) reactions[at] = { ...reactions[at]!, users: [...reactions[at]!.users, user] };
      else reactions.push({ emoji, users: [user] });
    }
    this.merge([{ ...before, reactions }]);
    try {
      this.merge([await this.deps.api.react(messageId, emoji)]);
    } catch {
      this.merge([before]);
    }
  }

  async remove(messageId: string): Promise<void> {
    const message = this.snap.messages.find((m) => m.id === messageId);
    if (message?.status && this.unsaved.has(messageId)) {
      // Never posted and never kept: only the list has it.
      this.unsaved.delete(messageId);
      this.update({ messages: this.snap.messages.filter((m) => m.id !== messageId) });
      return;
    }
    if (message?.status && !this.inFlight.has(messageId)) {
      // A failed send may have landed with its answer lost: the service is asked
      // first, so that the stored copy cannot come back with the next refresh.
      // Only a "not there" makes the removal local; no answer keeps the message.
      try {
        await this.deps.api.remove(messageId);
      } catch (failure) {
        if (statusOf(failure) !== 404) throw failure;
      }
      await this.deps.outbox.remove(this.account, messageId);
      this.update({ messages: this.snap.messages.filter((m) => m.id !== messageId) });
      return;
    }
    await this.deps.api.remove(messageId);
  }

  markRead(seq: number): void {
    if (!this.alive || !this.readQueue.mark(seq)) return;
    this.readAsked = seq;
    this.update({
      reads: [...this.snap.reads.filter((read) => read.user_id !== this.person), { user_id: this.person, last_read_seq: seq }],
    });
  }

  clearSuggestion(): void {
    this.update({ suggestion: null });
  }

  /** The composer's text changed. */
  typed(): void {
    if (this.alive) this.typingFrame();
  }
}
