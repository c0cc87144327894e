// The content behind the board's file, media and message cards, asked of the
// service for the refs not yet asked, a little after the set of refs changes.
import type { Attachment } from "../../app/files/index.js";
import { frameBatch, nextFrame } from "../../app/realtime/frameBatch.js";
import type { BoardObject } from "../model/types.js";

export interface BoardMessage {
  id: string;
  body: string;
  author_name: string;
  created_at: string;
  deleted_at: string | null;
  attachments: Attachment[];
}

export interface BoardRefs {
  attachments: Attachment[];
  messages: BoardMessage[];
}

export interface RefsSnapshot {
  files: ReadonlyMap<string, Attachment>;
  messages: ReadonlyMap<string, BoardMessage>;
  /** Refs asked and answered without an entry: the reader has no access, or the thing is gone. */
  missing: ReadonlySet<string>;
}

export const RESOLVE_DELAY_MS = 150;
/** Time-limited links are renewed on the first change after this. */
export const FORGET_ASKED_MS = 18_000_000;

export interface RefsClock {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realClock: RefsClock = {
  now: () => Date.now(),
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** The distinct attachment refs (media and file cards) and message refs, each sorted. */
export function collectRefs(objects: Iterable<BoardObject>): { attachments: string[]; messages: string[] } {
  const attachments = new Set<string>();
  const messages = new Set<string>();
  for (const o of objects) {
    if (!o.ref) continue;
    if (o.t === "media" || o.t === "file") attachments.add(o.ref);
    else if (o.t === "message") messages.add(o.ref);
  }
  return { attachments: [...attachments].sort(), messages: [...messages].sort() };
}

const refOf = (o: BoardObject | undefined) =>
  o?.ref && (o.t === "media" || o.t === "file" || o.t === "message") ? o.t + ":" + o.ref : "";

export class BoardRefsModel {
  private snapshot: RefsSnapshot = { files: new Map(), messages: new Map(), missing: new Set() };
  private readonly watchers = new Set<() => void>();
  private readonly asked = new Set<string>();
  private askedSince: number;
  private wanted = { attachments: [] as string[], messages: [] as string[] };
  private wantedKey = "";
  private timer: unknown = null;
  private disposed = false;

  /** Message changes that arrive faster than frames go on the cards together, once a frame. */
  private readonly changes;

  constructor(
    private readonly resolve: (body: { attachments: string[]; messages: string[] }) => Promise<BoardRefs>,
    private readonly clock: RefsClock = realClock,
    schedule = nextFrame,
  ) {
    this.askedSince = clock.now();
    this.changes = frameBatch<Partial<BoardMessage> & { id: string }>((list) => this.applyMessages(list), schedule);
  }

  subscribe = (watch: () => void) => {
    this.watchers.add(watch);
    return () => void this.watchers.delete(watch);
  };

  getSnapshot = () => this.snapshot;

  private publish(next: RefsSnapshot): void {
    this.snapshot = next;
    for (const watch of this.watchers) watch();
  }

  /** The objects the refs were last collected from. */
  private seen: ReadonlyMap<string, BoardObject> | null = null;

  /**
   * The board's objects changed: when the set of refs did, ask for the new ones shortly.
   * With the ids that changed since `previous` (what was seen last), a frame of
   * moves and edits that touch no card's ref costs those ids only, not the board.
   */
  objects(objects: ReadonlyMap<string, BoardObject>, changed?: ReadonlySet<string> | null, previous?: ReadonlyMap<string, BoardObject> | null): void {
    const seen = this.seen;
    this.seen = objects;
    if (changed && previous && previous === seen && [...changed].every((id) => refOf(previous.get(id)) === refOf(objects.get(id)))) return;
    const wanted = collectRefs(objects.values());
    const key = wanted.attachments.join() + "|" + wanted.messages.join();
    if (key === this.wantedKey) return;
    this.wantedKey = key;
    this.wanted = wanted;
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      void this.ask();
    }, RESOLVE_DELAY_MS);
  }

  private async ask(): Promise<void> {
    if (this.clock.now() - this.askedSince >= FORGET_ASKED_MS) {
      this.asked.clear();
      this.askedSince = this.clock.now();
    }
    const attachments = this.wanted.attachments.filter((id) => !this.asked.has(id));
    const messages = this.wanted.messages.filter((id) => !this.asked.has(id));
    if (attachments.length === 0 && messages.length === 0) return;
    for (const id of [...attachments, ...messages]) this.asked.add(id);
    let answer: BoardRefs;
    try {
      answer = await this.resolve({ attachments, messages });
    } catch {
      // Asked again on the next change.
      for (const id of [...attachments, ...messages]) this.asked.delete(id);
      return;
    }
    if (this.disposed) return;
    const files = new Map(this.snapshot.files);
    const found = new Map(this.snapshot.messages);
    const missing = new Set(this.snapshot.missing);
    for (const a of answer.attachments ?? []) files.set(a.id, a);
    for (const m of answer.messages ?? []) found.set(m.id, m);
    for (const id of attachments) if (!files.has(id)) missing.add(id); else missing.delete(id);
    for (const id of messages) if (!found.has(id)) missing.add(id); else missing.delete(id);
    this.publish({ files, messages: found, missing });
  }

  /** A realtime change (or deletion) of a message already resolved replaces it, with the others of its frame. */
  message(m: Partial<BoardMessage> & { id: string }): void {
    if (!this.disposed) this.changes.push(m);
  }

  /** Puts the message changes waiting for the next frame on the cards now. */
  flushMessages(): void {
    this.changes.flush();
  }

  private applyMessages(list: readonly (Partial<BoardMessage> & { id: string })[]): void {
    if (this.disposed) return;
    let messages: Map<string, BoardMessage> | null = null;
    for (const m of list) {
      const known = (messages ?? this.snapshot.messages).get(m.id);
      if (!known) continue;
      messages ??= new Map(this.snapshot.messages);
      messages.set(m.id, { ...known, ...m });
    }
    if (messages) this.publish({ ...this.snapshot, messages });
  }

  dispose(): void {
    this.disposed = true;
    this.changes.cancel();
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.watchers.clear();
  }
}
