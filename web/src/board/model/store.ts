// One open board as a model outside React: the document read into snapshots, the
// write rule, stacking, presence and undo of one's own edits.
import * as Y from "yjs";
import { clock } from "../../app/api/index.js";
import type { BoardLink } from "./link.js";
import { LOCAL_EDIT, SHARED } from "./link.js";
import { bottomZ, readObject, removeObjects, topZ, writeObject, type ObjectsMap } from "./write.js";
import { ObjectTable } from "./objectTable.js";
import { readPeer } from "./presence.js";
import type {
  BoardComment, BoardObject, BoardPresence, BoardReply, BoardSession, BoardStatus, ObjectPatch, Peer, SharedMapName,
} from "./types.js";

export interface BoardMe {
  id: string;
  name: string;
}

export interface BoardState {
  objects: ReadonlyMap<string, BoardObject>;
  /** Ids whose records changed since `previous`; null when every id may have. */
  changed: ReadonlySet<string> | null;
  /** The objects of the state before this one, which `changed` is counted from. */
  previous: ReadonlyMap<string, BoardObject> | null;
  peers: readonly Peer[];
  status: BoardStatus;
  canWrite: boolean;
  fileProjection: boolean;
  history: { undo: boolean; redo: boolean };
  me: BoardMe;
  comments: ReadonlyMap<string, BoardComment>;
  replies: ReadonlyMap<string, BoardReply>;
  session: BoardSession;
  votes: ReadonlyMap<string, readonly string[]>;
}

export type Write = (id: string, patch: ObjectPatch) => void;
export type NewObject = ObjectPatch & { id?: string };

export const UNDO_STEP_MS = 600;
export const FLUSH_MS = 120;
export const CURSOR_MS = 40;

function randomClient(): number {
  const [n] = crypto.getRandomValues(new Uint32Array(1));
  return n!;
}

function readShared<T>(map: Y.Map<unknown>, withId: boolean): ReadonlyMap<string, T> {
  const out = new Map<string, T>();
  map.forEach((value, key) => {
    if (value === null || typeof value !== "object") return;
    out.set(key, (withId && !Array.isArray(value) ? { ...(value as object), id: key } : value) as T);
  });
  return out;
}

export class BoardStore {
  readonly doc: Y.Doc;
  private readonly objectsMap: ObjectsMap;
  private readonly sharedMaps: Record<SharedMapName, Y.Map<unknown>>;
  private readonly undoManager: Y.UndoManager;
  private state: BoardState;
  private objects = ObjectTable.empty();
  private dirty = new Set<string>();
  private sharedDirty = false;
  private otherDirty = false;
  private frame: number | null = null;
  private timer: unknown = null;
  private readonly listeners = new Set<() => void>();
  private readonly cleanups: (() => void)[] = [];
  /** Picks are written under a client id of their own per vote, so the service can keep them from the others. */
  private readonly pickClients = new Map<string, number>();
  private lastCursorAt = -Infinity;
  private cursorTimer: unknown = null;
  private pendingCursor: BoardPresence["cursor"] | undefined;
  private destroyed = false;

  constructor(
    readonly boardId: string,
    readonly me: BoardMe,
    private readonly link: BoardLink,
  ) {
    this.doc = link.doc;
    this.objectsMap = this.doc.getMap("objects") as ObjectsMap;
    this.sharedMaps = {
      comments: this.doc.getMap("comments"),
      replies: this.doc.getMap("replies"),
      session: this.doc.getMap("session"),
      votes: this.doc.getMap("votes"),
    };
    this.undoManager = new Y.UndoManager(this.objectsMap, { trackedOrigins: new Set([LOCAL_EDIT]), captureTimeout: UNDO_STEP_MS });
    const first: [string, BoardObject][] = [];
    this.objectsMap.forEach((entry, id) => {
      const o = readObject(id, entry);
      if (o) first.push([id, o]);
    });
    this.objects = this.objects.with(first);
    this.state = this.compose(null);

    const onObjects = (events: Y.YEvent<Y.Map<unknown>>[]) => {
      for (const e of events) {
        if (e.target === this.objectsMap) for (const key of (e as Y.YMapEvent<unknown>).keysChanged) this.dirty.add(key);
        else if (typeof e.path[0] === "string") this.dirty.add(e.path[0]);
      }
      this.schedule();
    };
    this.objectsMap.observeDeep(onObjects);
    this.cleanups.push(() => this.objectsMap.unobserveDeep(onObjects));
    for (const map of Object.values(this.sharedMaps)) {
      const onShared = () => {
        this.sharedDirty = true;
        this.schedule();
      };
      map.observe(onShared);
      this.cleanups.push(() => map.unobserve(onShared));
    }
    const onOther = () => {
      this.otherDirty = true;
      this.schedule();
    };
    link.awareness.on("change", onOther);
    this.cleanups.push(() => link.awareness.off("change", onOther));
    const onHistory = () => onOther();
    for (const event of ["stack-item-added", "stack-item-popped", "stack-cleared"] as const) {
      this.undoManager.on(event, onHistory);
      this.cleanups.push(() => this.undoManager.off(event, onHistory));
    }
    this.cleanups.push(
      link.onStatus(() => {
        // Refused or read-only: nothing of one's own is left to take back.
        if (!link.canWrite) this.undoManager.clear();
        onOther();
      }),
    );
    this.tellAll({ user: { id: me.id, name: me.name } });
  }

  // ---- reading ----

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): BoardState => this.state;

  /** The newest objects, with changes not yet handed to the screen. */
  latest = (): ReadonlyMap<string, BoardObject> => {
    this.flush();
    return this.state.objects;
  };

  get canWrite(): boolean {
    return this.link.canWrite && !this.link.fileProjection && !this.destroyed;
  }

  private schedule(): void {
    if (this.destroyed || this.frame !== null || this.timer !== null) return;
    const raf = globalThis.requestAnimationFrame;
    if (raf) this.frame = raf(() => this.flush());
    this.timer = clock().setTimeout(() => this.flush(), FLUSH_MS);
  }

  /** Hands the changes gathered so far to the screen; only changed ids are read again. */
  flush = (): void => {
    if (this.frame !== null) globalThis.cancelAnimationFrame?.(this.frame);
    if (this.timer !== null) clock().clearTimeout(this.timer);
    this.frame = null;
    this.timer = null;
    if (this.destroyed) return;
    const changed = this.dirty.size > 0 ? this.dirty : null;
    if (!changed && !this.sharedDirty && !this.otherDirty) return;
    const previous = this.objects;
    if (changed) {
      this.objects = this.objects.with([...changed].map((id) => [id, readObject(id, this.objectsMap.get(id)) ?? undefined] as const));
      this.dirty = new Set();
    }
    this.state = this.compose(changed ?? new Set<string>(), previous);
    this.sharedDirty = false;
    this.otherDirty = false;
    for (const listener of [...this.listeners]) listener();
  };

  private compose(changed: ReadonlySet<string> | null, previousObjects: ReadonlyMap<string, BoardObject> | null = null): BoardState {
    const previous = this.state as BoardState | undefined;
    const shared = !previous || this.sharedDirty;
    return {
      objects: this.objects,
      changed,
      previous: previousObjects,
      peers: this.readPeers(),
      status: this.link.status,
      canWrite: this.canWrite,
      fileProjection: this.link.fileProjection,
      history: { undo: this.undoManager.undoStack.length > 0, redo: this.undoManager.redoStack.length > 0 },
      me: this.me,
      comments: shared ? readShared<BoardComment>(this.sharedMaps.comments, true) : previous.comments,
      replies: shared ? readShared<BoardReply>(this.sharedMaps.replies, true) : previous.replies,
      session: shared ? (Object.fromEntries(readShared(this.sharedMaps.session, false)) as BoardSession) : previous.session,
      votes: shared ? readShared<string[]>(this.sharedMaps.votes, false) : previous.votes,
    };
  }

  private readPeers(): Peer[] {
    const peers: Peer[] = [];
    const own = this.link.awareness.clientID;
    this.link.awareness.getStates().forEach((raw, clientId) => {
      if (clientId === own) return;
      const peer = readPeer(clientId, raw);
      if (peer) peers.push(peer);
    });
    return peers;
  }

  // ---- writing ----

  change = (fn: (doc: Y.Doc, write: Write) => void): void => {
    if (!this.canWrite) return;
    const write: Write = (id, patch) => writeObject(this.objectsMap, id, patch, this.me.id, clock().now());
    this.doc.transact(() => fn(this.doc, write), LOCAL_EDIT);
  };

  create = (fields: NewObject): string => this.createMany([fields])[0]!;

  createMany = (list: readonly NewObject[]): string[] => {
    if (!this.canWrite) return [];
    const top = topZ(this.latest().values());
    const ids = list.map((item) => item.id ?? crypto.randomUUID());
    this.change((_doc, write) => {
      list.forEach((item, n) => {
        const { id: _id, ...fields } = item;
        write(ids[n]!, { z: top + n, ...fields });
      });
    });
    return ids;
  };

  update = (id: string, patch: ObjectPatch): void => this.updateMany([[id, patch]]);

  updateMany = (list: readonly (readonly [string, ObjectPatch])[]): void => {
    this.change((_doc, write) => {
      for (const [id, patch] of list) write(id, patch);
    });
  };

  remove = (ids: readonly string[]): void => {
    this.change((_doc, write) => void removeObjects(this.objectsMap, ids, write));
  };

  front = (ids: readonly string[]): void => {
    const top = topZ(this.latest().values());
    this.updateMany(ids.map((id, n) => [id, { z: top + n }] as const));
  };

  back = (ids: readonly string[]): void => {
    const bottom = bottomZ(this.latest().values());
    this.updateMany(ids.map((id, n) => [id, { z: bottom - ids.length + n }] as const));
  };

  /** Writes one value of a shared map (undefined deletes it), outside the undo history. */
  shared = (map: SharedMapName, key: string, value: unknown): void => {
    if (!this.canWrite) return;
    const target = this.sharedMaps[map];
    const put = () =>
      this.doc.transact(() => {
        if (value === undefined) target.delete(key);
        else target.set(key, value);
      }, SHARED);
    if (map !== "votes") return put();
    const vote = key.slice(0, key.indexOf(":"));
    let client = this.pickClients.get(vote);
    if (client === undefined) this.pickClients.set(vote, (client = randomClient()));
    const main = this.doc.clientID;
    this.doc.clientID = client;
    try {
      put();
    } finally {
      this.doc.clientID = main;
    }
  };

  undo = (): void => {
    if (this.canWrite) this.undoManager.undo();
  };

  redo = (): void => {
    if (this.canWrite) this.undoManager.redo();
  };

  stopCapturing = (): void => this.undoManager.stopCapturing();

  // ---- presence ----

  /** The pointer's board point, or null when it left the canvas; at most one update per 40 ms. */
  point = (p: { x: number; y: number } | null): void => {
    const c = clock();
    if (p === null) {
      if (this.cursorTimer !== null) c.clearTimeout(this.cursorTimer);
      this.cursorTimer = null;
      this.pendingCursor = undefined;
      this.lastCursorAt = c.now();
      this.tellAll({ cursor: null });
      return;
    }
    this.pendingCursor = { x: p.x, y: p.y };
    if (this.cursorTimer !== null) return;
    const wait = this.lastCursorAt + CURSOR_MS - c.now();
    const send = () => {
      this.cursorTimer = null;
      if (this.pendingCursor === undefined || this.destroyed) return;
      this.lastCursorAt = c.now();
      this.tellAll({ cursor: this.pendingCursor });
      this.pendingCursor = undefined;
    };
    if (wait <= 0) send();
    else this.cursorTimer = c.setTimeout(send, wait);
  };

  select = (ids: readonly string[]): void => this.tellAll({ selection: [...ids] });

  tell = (field: Exclude<keyof BoardPresence, "user" | "cursor" | "selection">, value: unknown): void =>
    this.tellAll({ [field]: value });

  private tellAll(fields: Record<string, unknown>): void {
    if (this.destroyed) return;
    const next = { ...(this.link.awareness.getLocalState() ?? {}) } as Record<string, unknown>;
    for (const [key, value] of Object.entries(fields)) {
      if (value === undefined) delete next[key];
      else next[key] = value;
    }
    this.link.awareness.setLocalState(next);
  }

  destroy(): void {
    if (this.destroyed) return;
    this.flush();
    this.destroyed = true;
    if (this.cursorTimer !== null) clock().clearTimeout(this.cursorTimer);
    for (const cleanup of this.cleanups.splice(0)) cleanup();
    this.undoManager.destroy();
    this.listeners.clear();
    this.link.destroy();
  }
}
