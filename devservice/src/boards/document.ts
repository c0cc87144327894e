// One board's shared document as the stand-in keeps it: loaded from its stored
// updates, each new update checked on a shadow copy before it counts (a refused one
// is taken back in the service's name), appended to SQLite, and compacted into one
// row now and then.
import { randomInt, randomUUID } from "node:crypto";
import * as Y from "yjs";
import { Awareness } from "y-protocols/awareness";
import type { Db } from "../db.js";
import { judge, onlyPicks, openVote, type KeyChange } from "./rules.js";

export const COMPACT_AFTER = 100;
/** A version is kept about this often while people work. */
export const VERSION_EVERY_MS = 10 * 60_000;
const VERSIONS_KEPT = 100;
const SHARED_MAPS = ["comments", "replies", "session", "votes"] as const;

export interface PickClient {
  vote: string;
  person: string;
}

/** `takeBack`: the refused update may be taken in and straight back out (see `takeBack`). */
export type Verdict = { ok: true; revealed: number[] } | { ok: false; why: string; takeBack: boolean };

/** The top-level maps as they stand: plain values, and each object's entry with its fields. */
interface Held {
  objects: Map<string, { entry: unknown; fields: Record<string, unknown> | null }>;
  shared: Map<string, Map<string, unknown>>;
}

function hold(doc: Y.Doc): Held {
  const objects: Held["objects"] = new Map();
  doc.getMap("objects").forEach((entry, id) => objects.set(id, { entry, fields: entry instanceof Y.Map ? entry.toJSON() : null }));
  const shared = new Map(SHARED_MAPS.map((name) => [name, new Map(Object.entries(doc.getMap(name).toJSON()))] as const));
  return { objects, shared };
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** Puts back every key of `map` that differs from `was`. */
function putBack(map: Y.Map<unknown>, was: ReadonlyMap<string, unknown>, set: (key: string, value: unknown) => void = (k, v) => map.set(k, v)): void {
  for (const key of [...map.keys()]) if (!was.has(key)) map.delete(key);
  for (const [key, value] of was) if (!map.has(key) || !same(map.get(key), value)) set(key, value);
}

/** Puts back each object as it was: in its own entry when that is still there, else in a new one. */
function putBackObjects(objects: Y.Map<unknown>, was: Held["objects"]): void {
  for (const id of [...objects.keys()]) if (!was.has(id)) objects.delete(id);
  for (const [id, { entry, fields }] of was) {
    const now = objects.get(id);
    if (fields === null) {
      if (!same(now, entry)) objects.set(id, entry);
    } else if (now === entry) {
      putBack(entry as Y.Map<unknown>, new Map(Object.entries(fields)));
    } else {
      const fresh = new Y.Map<unknown>();
      for (const [k, v] of Object.entries(fields)) fresh.set(k, v);
      objects.set(id, fresh);
    }
  }
}

/** What a version holds apart from who wrote last and when, to tell an unchanged board. */
function contentKey(objects: Record<string, unknown>): string {
  const out: Record<string, unknown> = {};
  for (const [id, o] of Object.entries(objects)) {
    if (o === null || typeof o !== "object") continue;
    const { u: _u, by: _by, ...rest } = o as Record<string, unknown>;
    out[id] = rest;
  }
  return JSON.stringify(out);
}

function rows(db: Db, boardId: string): number {
  return (db.prepare("SELECT COUNT(*) AS n FROM board_updates WHERE board_id = ?").get(boardId) as { n: number }).n;
}

export class BoardDocument {
  readonly doc = new Y.Doc();
  readonly awareness = new Awareness(this.doc);
  /** Client ids that hold only picks, with whose picks in which vote. */
  readonly picks = new Map<number, PickClient>();
  private shadow!: Y.Doc;
  private collected: KeyChange[] | null = null;
  private nextSeq = 1;
  /** Rows stored since the last compaction. */
  private rowsSince = 0;
  /** Changed since the last saved version. */
  private unsaved = false;
  private lastVersionAt = 0;
  /** The objects of the newest version, so an unchanged board is not kept twice. */
  private lastSaved = "{}";

  constructor(
    private readonly db: () => Db,
    readonly boardId: string,
  ) {
    this.awareness.setLocalState(null);
    const stored = db().prepare("SELECT seq, data FROM board_updates WHERE board_id = ? ORDER BY seq").all(boardId) as { seq: number; data: Buffer }[];
    if (stored.length > 0) {
      this.doc.transact(() => {
        for (const row of stored) Y.applyUpdate(this.doc, new Uint8Array(row.data));
      });
      this.nextSeq = stored[stored.length - 1]!.seq + 1;
      this.rowsSince = stored.length;
    }
    this.findPicks();
    this.rebuildShadow();
    const last = db().prepare("SELECT at, data FROM board_versions WHERE board_id = ? ORDER BY at DESC, rowid DESC LIMIT 1").get(boardId) as { at: string; data: string } | undefined ?? { at: null, data: "{}" };
    this.lastSaved = contentKey(JSON.parse(last.data) as Record<string, unknown>);
    // A board without versions keeps its first one ten minutes into the work, or when everyone leaves.
    this.lastVersionAt = last.at ? Date.parse(last.at) : Date.now();
  }

  private rebuildShadow(): void {
    this.shadow?.destroy();
    const shadow = new Y.Doc({ gc: true });
    Y.applyUpdate(shadow, Y.encodeStateAsUpdate(this.doc));
    for (const name of SHARED_MAPS) {
      const map = shadow.getMap(name);
      map.observe((event) => {
        for (const [key, change] of event.changes.keys) {
          this.collected?.push({ map: name, key, action: change.action, old: change.oldValue, now: map.get(key) });
        }
      });
    }
    this.shadow = shadow;
  }

  private findPicks(): void {
    const votes = this.doc.getMap("votes") as unknown as { _map: Map<string, Y.Item> };
    for (const [key, item] of votes._map) this.notePick(this.doc, key, item.id.client);
  }

  private notePick(doc: Y.Doc, key: string, client: number): void {
    const colon = key.indexOf(":");
    if (colon > 0 && onlyPicks(doc, client)) this.picks.set(client, { vote: key.slice(0, colon), person: key.slice(colon + 1) });
  }

  /** The clients whose picks this person must not see now. */
  hiddenFrom(personId: string): number[] {
    const vote = openVote(this.doc);
    if (vote === null) return [];
    return [...this.picks].filter(([, p]) => p.vote === vote && p.person !== personId).map(([client]) => client);
  }

  /** The document's content a reader lacks, without others' picks in an open vote. */
  stateFor(personId: string, theirs: Uint8Array): Uint8Array {
    const vector = Y.decodeStateVector(theirs);
    for (const client of this.hiddenFrom(personId)) vector.set(client, Y.getState(this.doc.store, client));
    return Y.encodeStateAsUpdate(this.doc, Y.encodeStateVector(vector));
  }

  /** An accepted update as one reader may see it. */
  updateFor(personId: string, update: Uint8Array): Uint8Array | null {
    const hidden = this.hiddenFrom(personId);
    if (hidden.length === 0) return update;
    const clients = [...Y.parseUpdateMeta(update).from.keys()];
    if (!clients.some((c) => hidden.includes(c))) return update;
    // Picks alone (with the deletion of the pick they replace) go to nobody else.
    if (clients.every((c) => hidden.includes(c))) return null;
    const cover = new Map(hidden.map((c) => [c, Y.getState(this.doc.store, c)]));
    return Y.diffUpdate(update, Y.encodeStateVector(cover));
  }

  /** All structs of these clients, for readers who may now see them. */
  clientsUpdate(clients: readonly number[]): Uint8Array {
    const vector = Y.decodeStateVector(Y.encodeStateVector(this.doc));
    for (const c of clients) vector.delete(c);
    return Y.encodeStateAsUpdate(this.doc, Y.encodeStateVector(vector));
  }

  /** Checks one writer's update and, when it may stand, applies and stores it. */
  accept(update: Uint8Array, personId: string, origin: unknown): Verdict {
    const before = openVote(this.doc);
    this.collected = [];
    let why: string | null;
    let takeBack = false;
    try {
      Y.applyUpdate(this.shadow, update);
      const store = this.shadow.store;
      if (store.pendingStructs !== null || store.pendingDs !== null) why = "the update builds on content the board does not have";
      else {
        why = judge(this.shadow, this.collected, personId, before);
        takeBack = why !== null;
        // A client that writes picks writes nothing else, or they could not be kept apart.
        for (const client of Y.parseUpdateMeta(update).from.keys()) {
          if (this.picks.has(client) && !onlyPicks(this.shadow, client)) {
            why ??= "picks are written by a client that writes other things too";
            takeBack = false;
          }
        }
      }
    } catch {
      why = "the update cannot be read";
    }
    const changes = this.collected;
    this.collected = null;
    if (why !== null) {
      this.rebuildShadow();
      return { ok: false, why, takeBack };
    }
    Y.applyUpdate(this.doc, update, origin);
    for (const c of changes) {
      if (c.map !== "votes" || c.action === "delete") continue;
      const item = (this.doc.getMap("votes") as unknown as { _map: Map<string, Y.Item> })._map.get(c.key);
      if (item) this.notePick(this.doc, c.key, item.id.client);
    }
    this.store(update);
    const after = openVote(this.doc);
    const revealed = before !== null && after !== before ? [...this.picks].filter(([, p]) => p.vote === before).map(([c]) => c) : [];
    return { ok: true, revealed };
  }

  /**
   * A refused update taken in and straight back out in the service's name: the writer's
   * copy already holds it, so only this brings that copy back to the board, and keeps
   * what the writer does next building on content the board has. Returns the update
   * for everyone on the board.
   */
  takeBack(update: Uint8Array, origin: unknown): Uint8Array {
    const before = Y.encodeStateVector(this.doc);
    const was = hold(this.doc);
    Y.applyUpdate(this.doc, update, origin);
    const picks: [string, unknown][] = [];
    this.doc.transact(() => {
      putBackObjects(this.doc.getMap("objects"), was.objects);
      for (const name of SHARED_MAPS) {
        const map = this.doc.getMap(name);
        putBack(map, was.shared.get(name)!, name === "votes" ? (k, v) => picks.push([k, v]) : undefined);
      }
    }, "service");
    // Picks put back stay hidden like any others: each under a client of its own.
    const main = this.doc.clientID;
    for (const [key, value] of picks) {
      let client: number;
      do client = randomInt(1, 2 ** 32);
      while (this.doc.store.clients.has(client));
      this.doc.clientID = client;
      try {
        this.doc.transact(() => this.doc.getMap("votes").set(key, value), "service");
      } finally {
        this.doc.clientID = main;
      }
      this.notePick(this.doc, key, client);
    }
    const back = Y.encodeStateAsUpdate(this.doc, before);
    this.rebuildShadow();
    this.store(back);
    return back;
  }

  /** A change made by the service itself (a restore): applied, stored and returned for the readers. */
  serviceChange(fn: (doc: Y.Doc) => void): Uint8Array {
    const before = Y.encodeStateVector(this.doc);
    this.doc.transact(() => fn(this.doc), "service");
    const update = Y.encodeStateAsUpdate(this.doc, before);
    Y.applyUpdate(this.shadow, update);
    this.store(update);
    return update;
  }

  /** Keeps the objects as they stand now as a version (when changed, unless forced). */
  saveVersion(now: number, note: string | null = null, force = false): string | null {
    if (!this.unsaved && !force) return null;
    const db = this.db();
    const objects = this.doc.getMap("objects").toJSON() as Record<string, unknown>;
    const data = JSON.stringify(objects);
    const key = contentKey(objects);
    if (!force && key === this.lastSaved) {
      this.unsaved = false;
      return null;
    }
    const id = randomUUID();
    db.prepare("INSERT INTO board_versions (id, board_id, at, objects, note, data) VALUES (?, ?, ?, ?, ?, ?)")
      .run(id, this.boardId, new Date(now).toISOString(), Object.keys(objects).length, note, data);
    db.prepare(`DELETE FROM board_versions WHERE board_id = ? AND id NOT IN
        (SELECT id FROM board_versions WHERE board_id = ? ORDER BY at DESC, rowid DESC LIMIT ?)`).run(this.boardId, this.boardId, VERSIONS_KEPT);
    this.unsaved = false;
    this.lastVersionAt = now;
    this.lastSaved = key;
    return id;
  }

  /** Saves a version when the last one is old enough and something changed since. */
  saveVersionIfDue(now: number): void {
    if (now - this.lastVersionAt >= VERSION_EVERY_MS) this.saveVersion(now);
  }

  private store(update: Uint8Array): void {
    this.unsaved = true;
    const db = this.db();
    db.prepare("INSERT INTO board_updates (board_id, seq, data) VALUES (?, ?, ?)").run(this.boardId, this.nextSeq++, Buffer.from(update));
    db.prepare("UPDATE boards SET updated_at = ? WHERE id = ?").run(new Date().toISOString(), this.boardId);
    if (++this.rowsSince >= COMPACT_AFTER) this.compact();
  }

  /** Replaces the stored updates with one that holds the whole document. */
  compact(): void {
    const db = this.db();
    const whole = Buffer.from(Y.encodeStateAsUpdate(this.doc));
    db.transaction(() => {
      db.prepare("DELETE FROM board_updates WHERE board_id = ?").run(this.boardId);
      db.prepare("INSERT INTO board_updates (board_id, seq, data) VALUES (?, ?, ?)").run(this.boardId, this.nextSeq++, whole);
    })();
    this.rowsSince = 1;
  }

  storedRows(): number {
    return rows(this.db(), this.boardId);
  }

  destroy(): void {
    this.awareness.destroy();
    this.shadow.destroy();
    this.doc.destroy();
  }
}
