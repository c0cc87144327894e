// The board socket "/api/v1/boards/{board}/ws": an auth frame, then the shared
// document and presence in y-protocols frames. Rights are the service's: a reader's
// updates are refused, every writer's update is checked before anyone else sees it,
// and presence carries the identity of the socket, whatever the client claims.
import { randomUUID } from "node:crypto";
import type { IncomingMessage, Server } from "node:http";
import type { Duplex } from "node:stream";
import * as decoding from "lib0/decoding";
import * as encoding from "lib0/encoding";
import { WebSocket, WebSocketServer, type RawData } from "ws";
import { applyAwarenessUpdate, encodeAwarenessUpdate, removeAwarenessStates } from "y-protocols/awareness";
import * as Y from "yjs";
import type { Db } from "../db.js";
import { ApiFailure } from "../errors.js";
import type { Identity } from "../identity.js";
import { boardRights, presenceUser } from "./access.js";
import { BoardDocument } from "./document.js";

const PATH = /^\/api\/v1\/boards\/([^/]{1,200})\/ws$/;
const MESSAGE_SYNC = 0;
const MESSAGE_AWARENESS = 1;
const STEP1 = 0;
const STEP2 = 1;
const UPDATE = 2;
/** Presence client ids one socket may speak for. */
const CLIENTS_PER_SOCKET = 4;
const REFUSALS_KEPT = 20;

export const BOARD_CLOSE = {
  notAuth: 4400,
  signedOut: 4401,
  noBoard: 4404,
  authTimeout: 4408,
  byControl: 4000,
  tryAgain: 1013,
  restart: 1012,
} as const;

export interface BoardSocketDeps {
  db: () => Db;
  identity: Identity;
  allowedOrigins: string[];
  authTimeoutMs?: number;
}

interface Peer {
  id: string;
  ws: WebSocket;
  boardId: string;
  origin: string | null;
  openedAt: string;
  state: "waiting" | "checking" | "open";
  personId: string | null;
  user: ReturnType<typeof presenceUser> | null;
  canWrite: boolean;
  projection: boolean;
  queue: { data: RawData; isBinary: boolean }[];
  clients: Set<number>;
  received: number;
  accepted: number;
  refusals: string[];
  timers: NodeJS.Timeout[];
  /** Its answer to auth is held by the test fault. */
  held: boolean;
}

interface Room {
  document: BoardDocument;
  peers: Set<Peer>;
  owners: Map<number, Peer>;
  projectionTimer: NodeJS.Timeout | null;
}

function reject(socket: Duplex, status: number, text: string): void {
  socket.on("error", () => {});
  socket.end(`HTTP/1.1 ${status} ${text}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
}

function frame(type: number, write: (e: encoding.Encoder) => void): Uint8Array {
  const e = encoding.createEncoder();
  encoding.writeVarUint(e, type);
  write(e);
  return encoding.toUint8Array(e);
}

const syncFrame = (step: number, payload: Uint8Array) =>
  frame(MESSAGE_SYNC, (e) => {
    encoding.writeVarUint(e, step);
    encoding.writeVarUint8Array(e, payload);
  });

function bytes(data: RawData): Uint8Array {
  if (Array.isArray(data)) return new Uint8Array(Buffer.concat(data));
  return data instanceof ArrayBuffer ? new Uint8Array(data) : new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
}

/** The objects a person without the board sees: the files on it. */
function projected(doc: Y.Doc): Record<string, unknown>[] {
  const out: Record<string, unknown>[] = [];
  doc.getMap<Y.Map<unknown>>("objects").forEach((entry, id) => {
    if (!(entry instanceof Y.Map)) return;
    const t = entry.get("t");
    if (t === "file" || t === "media") out.push({ ...(entry.toJSON() as Record<string, unknown>), id });
  });
  return out;
}

export class BoardSockets {
  private readonly wss = new WebSocketServer({ noServer: true, maxPayload: 16 * 1024 * 1024 });
  private readonly peers = new Set<Peer>();
  private readonly rooms = new Map<string, Room>();
  private readonly origins: Set<string>;
  private readonly authTimeoutMs: number;
  private stopped = false;
  // Test faults.
  private refuseUntil = 0;
  private closeAfterAuthUntil = 0;
  private holdUntil = 0;
  private readonly held = new Set<() => void>();
  private readonly alternating = new Map<string, number>();
  private readonly projections = new Set<string>();

  constructor(private readonly deps: BoardSocketDeps) {
    this.origins = new Set(deps.allowedOrigins);
    this.authTimeoutMs = deps.authTimeoutMs ?? 10_000;
  }

  attach(server: Server): void {
    server.on("upgrade", (req: IncomingMessage, socket: Duplex, head: Buffer) => {
      const path = new URL(req.url ?? "/", "http://127.0.0.1").pathname;
      const match = PATH.exec(path);
      if (match) this.upgrade(req, socket, head, decodeURIComponent(match[1]!));
      // The realtime socket owns "/ws"; nobody owns anything else.
      else if (path !== "/ws") reject(socket, 404, "Not Found");
    });
  }

  private upgrade(req: IncomingMessage, socket: Duplex, head: Buffer, boardId: string): void {
    if (this.stopped) return reject(socket, 404, "Not Found");
    const origin = req.headers.origin ?? null;
    if (origin !== null && !this.origins.has(origin)) return reject(socket, 403, "Forbidden");
    if (Date.now() < this.refuseUntil) return reject(socket, 503, "Service Unavailable");
    this.wss.handleUpgrade(req, socket, head, (ws) => this.open(ws, boardId, origin));
  }

  private open(ws: WebSocket, boardId: string, origin: string | null): void {
    const peer: Peer = {
      id: randomUUID(), ws, boardId, origin, openedAt: new Date().toISOString(), state: "waiting", personId: null, user: null,
      canWrite: false, projection: false, queue: [], clients: new Set(), received: 0, accepted: 0, refusals: [], timers: [], held: false,
    };
    peer.timers.push(setTimeout(() => ws.close(BOARD_CLOSE.authTimeout, "Send the auth frame first."), this.authTimeoutMs));
    this.peers.add(peer);
    ws.on("message", (data, isBinary) => this.guard(() => this.message(peer, data, isBinary)));
    ws.on("close", () => this.guard(() => this.gone(peer)));
    ws.on("error", () => {});
  }

  private guard(run: () => void | Promise<void>): void {
    const report = (e: unknown) => {
      if (!this.stopped) process.stderr.write(`devservice: board socket: ${(e as Error).stack ?? e}\n`);
    };
    try {
      const result = run();
      if (result) result.catch(report);
    } catch (e) {
      report(e);
    }
  }

  private sendText(peer: Peer, value: Record<string, unknown>): void {
    if (peer.ws.readyState === WebSocket.OPEN) peer.ws.send(JSON.stringify(value));
  }

  private sendBinary(peer: Peer, data: Uint8Array): void {
    if (peer.ws.readyState === WebSocket.OPEN) peer.ws.send(data);
  }

  private async message(peer: Peer, data: RawData, isBinary: boolean): Promise<void> {
    if (peer.state === "waiting") {
      let token: unknown;
      if (!isBinary) {
        try {
          const value = JSON.parse(data.toString()) as { type?: unknown; token?: unknown };
          if (value?.type === "auth") token = value.token;
        } catch {
          token = undefined;
        }
      }
      if (typeof token !== "string" || token === "") {
        peer.ws.close(BOARD_CLOSE.notAuth, "The first frame must be auth.");
        return;
      }
      // The auth frame came in time: a slow sign-in check or a held answer is no reason to close.
      for (const t of peer.timers.splice(0)) clearTimeout(t);
      peer.state = "checking";
      await this.authenticate(peer, token);
      return;
    }
    // Frames that arrive while the sign-in is checked are taken in order afterwards.
    if (peer.state === "checking") {
      peer.queue.push({ data, isBinary });
      return;
    }
    this.frame(peer, data, isBinary);
  }

  private async authenticate(peer: Peer, token: string): Promise<void> {
    const { db, identity } = this.deps;
    let personId: string;
    try {
      personId = (await identity.personFor(`Bearer ${token}`)).id;
    } catch (e) {
      if (e instanceof ApiFailure && e.status === 401) peer.ws.close(BOARD_CLOSE.signedOut, "Your sign-in has ended. Sign in again.");
      else peer.ws.close(BOARD_CLOSE.tryAgain, "Sign-in can't be checked right now.");
      return;
    }
    if (peer.ws.readyState !== WebSocket.OPEN || this.stopped) return;
    const rights = boardRights(db(), personId, peer.boardId);
    if (!rights) {
      peer.ws.close(BOARD_CLOSE.noBoard, "That board can't be found.");
      return;
    }
    if (Date.now() < this.closeAfterAuthUntil) {
      peer.ws.close(BOARD_CLOSE.byControl, "Closed after auth.");
      return;
    }
    const hold = this.holdUntil - Date.now();
    if (hold > 0) {
      await new Promise<void>((done) => {
        const release = () => {
          this.held.delete(release);
          peer.held = false;
          done();
        };
        this.held.add(release);
        peer.held = true;
        peer.timers.push(setTimeout(release, hold));
      });
      if (peer.ws.readyState !== WebSocket.OPEN || this.stopped) return;
    }
    for (const t of peer.timers.splice(0)) clearTimeout(t);
    peer.personId = personId;
    peer.user = presenceUser(db(), personId);
    peer.canWrite = rights.canWrite;
    peer.projection = this.projections.has(`${peer.boardId}:${personId}`) || this.alternating.has(peer.boardId);
    const room = this.room(peer.boardId);
    room.peers.add(peer);
    peer.state = "open";

    if (peer.projection) {
      this.sendText(peer, { type: "file_projection", objects: projected(room.document.doc) });
      this.sendText(peer, { type: "ready", can_write: false, file_projection: true });
      const every = this.alternating.get(peer.boardId);
      if (every !== undefined) {
        let flag = true;
        const flip = () => {
          flag = !flag;
          this.sendText(peer, { type: "ready", can_write: false, file_projection: flag });
          peer.timers.push(setTimeout(flip, every));
        };
        peer.timers.push(setTimeout(flip, every));
      }
    } else {
      this.sendText(peer, { type: "ready", can_write: peer.canWrite, file_projection: false });
      // Only a writer has anything the board lacks.
      if (peer.canWrite) this.sendBinary(peer, syncFrame(STEP1, Y.encodeStateVector(room.document.doc)));
      const present = [...room.document.awareness.getStates().keys()];
      if (present.length > 0) {
        const update = encodeAwarenessUpdate(room.document.awareness, present);
        this.sendBinary(peer, frame(MESSAGE_AWARENESS, (e) => encoding.writeVarUint8Array(e, update)));
      }
    }
    for (const queued of peer.queue.splice(0)) this.frame(peer, queued.data, queued.isBinary);
  }

  private room(boardId: string): Room {
    let room = this.rooms.get(boardId);
    if (room) return room;
    const document = new BoardDocument(this.deps.db, boardId);
    room = { document, peers: new Set(), owners: new Map(), projectionTimer: null };
    const r = room;
    document.awareness.on("update", ({ added, updated, removed }: { added: number[]; updated: number[]; removed: number[] }, origin: unknown) => {
      const changed = [...added, ...updated, ...removed];
      if (changed.length === 0) return;
      const update = encodeAwarenessUpdate(document.awareness, changed);
      const data = frame(MESSAGE_AWARENESS, (e) => encoding.writeVarUint8Array(e, update));
      for (const other of r.peers) if (other !== origin && !other.projection) this.sendBinary(other, data);
    });
    this.rooms.set(boardId, room);
    return room;
  }

  private frame(peer: Peer, data: RawData, isBinary: boolean): void {
    peer.received += 1;
    if (!isBinary || peer.projection) return;
    const room = this.rooms.get(peer.boardId);
    if (!room) return;
    const decoder = decoding.createDecoder(bytes(data));
    const type = decoding.readVarUint(decoder);
    if (type === MESSAGE_SYNC) {
      const step = decoding.readVarUint(decoder);
      const payload = decoding.readVarUint8Array(decoder);
      if (step === STEP1) return this.sendBinary(peer, syncFrame(STEP2, room.document.stateFor(peer.personId!, payload)));
      if (step === STEP2 || step === UPDATE) return this.update(room, peer, payload);
    } else if (type === MESSAGE_AWARENESS) {
      this.presence(room, peer, decoding.readVarUint8Array(decoder));
    }
  }

  private refuse(peer: Peer, why: string): void {
    peer.refusals.push(why);
    if (peer.refusals.length > REFUSALS_KEPT) peer.refusals.shift();
  }

  private update(room: Room, peer: Peer, update: Uint8Array): void {
    if (!peer.canWrite) return this.refuse(peer, "read-only");
    const verdict = room.document.accept(update, peer.personId!, peer);
    if (!verdict.ok) {
      this.refuse(peer, verdict.why);
      // The writer shows the refused change already: taking it back in the service's name
      // tells that window, and its next edits build on what the board holds.
      if (verdict.takeBack) this.spread(room, room.document.takeBack(update, peer), null);
      return;
    }
    peer.accepted += 1;
    room.document.saveVersionIfDue(Date.now());
    this.spread(room, update, peer);
    if (verdict.revealed.length > 0) {
      const all = syncFrame(UPDATE, room.document.clientsUpdate(verdict.revealed));
      for (const other of room.peers) if (!other.projection) this.sendBinary(other, all);
    }
  }

  /** Sends an update to everyone on the board but `from`, each as they may see it. */
  private spread(room: Room, update: Uint8Array, from: Peer | null): void {
    for (const other of room.peers) {
      if (other === from || other.projection) continue;
      const theirs = room.document.updateFor(other.personId!, update);
      if (theirs) this.sendBinary(other, syncFrame(UPDATE, theirs));
    }
    this.scheduleProjection(room);
  }

  private scheduleProjection(room: Room): void {
    if (room.projectionTimer || ![...room.peers].some((p) => p.projection)) return;
    room.projectionTimer = setTimeout(() => {
      room.projectionTimer = null;
      const objects = projected(room.document.doc);
      for (const p of room.peers) if (p.projection) this.sendText(p, { type: "file_projection", objects });
    }, 100);
  }

  /** Re-encodes a presence update with the socket's own identity, for client ids this socket owns. */
  private presence(room: Room, peer: Peer, update: Uint8Array): void {
    const decoder = decoding.createDecoder(update);
    const count = decoding.readVarUint(decoder);
    const entries: { client: number; clock: number; state: string }[] = [];
    for (let i = 0; i < count; i++) {
      const client = decoding.readVarUint(decoder);
      const clock = decoding.readVarUint(decoder);
      const text = decoding.readVarString(decoder);
      const owner = room.owners.get(client);
      if (owner && owner !== peer) continue;
      if (!owner) {
        if (peer.clients.size >= CLIENTS_PER_SOCKET) continue;
        room.owners.set(client, peer);
        peer.clients.add(client);
      }
      let state: unknown;
      try {
        state = JSON.parse(text);
      } catch {
        continue;
      }
      if (state !== null && (typeof state !== "object" || Array.isArray(state))) continue;
      const stamped = state === null ? null : { ...(state as Record<string, unknown>), user: peer.user };
      entries.push({ client, clock, state: JSON.stringify(stamped) });
    }
    if (entries.length === 0) return;
    const e = encoding.createEncoder();
    encoding.writeVarUint(e, entries.length);
    for (const entry of entries) {
      encoding.writeVarUint(e, entry.client);
      encoding.writeVarUint(e, entry.clock);
      encoding.writeVarString(e, entry.state);
    }
    applyAwarenessUpdate(room.document.awareness, encoding.toUint8Array(e), peer);
  }

  private gone(peer: Peer): void {
    this.peers.delete(peer);
    for (const t of peer.timers.splice(0)) clearTimeout(t);
    const room = this.rooms.get(peer.boardId);
    if (!room || !room.peers.delete(peer)) return;
    const mine = [...peer.clients];
    for (const c of mine) room.owners.delete(c);
    if (mine.length > 0) removeAwarenessStates(room.document.awareness, mine, peer);
    if (room.peers.size === 0) this.closeRoom(peer.boardId, room);
  }

  private closeRoom(boardId: string, room: Room): void {
    if (room.projectionTimer) clearTimeout(room.projectionTimer);
    // The last one out leaves one stored row and a version behind.
    if (!this.stopped) {
      try {
        room.document.saveVersion(Date.now());
        room.document.compact();
      } catch {
        // The database may have been replaced by a reset.
      }
    }
    room.document.destroy();
    this.rooms.delete(boardId);
  }

  // ---- test controls ----

  refuse_(ms: number): string {
    this.refuseUntil = ms > 0 ? Date.now() + ms : 0;
    return new Date(this.refuseUntil).toISOString();
  }

  closeAfterAuth(ms: number): string {
    this.closeAfterAuthUntil = ms > 0 ? Date.now() + ms : 0;
    return new Date(this.closeAfterAuthUntil).toISOString();
  }

  /** Holds the answers to auth frames for `ms`; 0 ends the hold, for those already held too. */
  hold(ms: number): string {
    this.holdUntil = ms > 0 ? Date.now() + ms : 0;
    if (ms === 0) for (const release of [...this.held]) release();
    return new Date(this.holdUntil).toISOString();
  }

  alternate(boardId: string, ms: number): void {
    if (ms > 0) this.alternating.set(boardId, ms);
    else this.alternating.delete(boardId);
  }

  project(boardId: string, personId: string, on: boolean): void {
    if (on) this.projections.add(`${boardId}:${personId}`);
    else this.projections.delete(`${boardId}:${personId}`);
  }

  close(boardId: string | null, personId: string | null, code: number = BOARD_CLOSE.byControl): number {
    const hit = [...this.peers].filter((p) => (boardId === null || p.boardId === boardId) && (personId === null || p.personId === personId));
    for (const p of hit) p.ws.close(code, "");
    return hit.length;
  }

  list(boardId: string | null) {
    return [...this.peers]
      .filter((p) => boardId === null || p.boardId === boardId)
      .map((p) => ({
        id: p.id, board_id: p.boardId, person_id: p.personId, authenticated: p.state === "open", can_write: p.canWrite,
        projection: p.projection, origin: p.origin, opened_at: p.openedAt, received: p.received, accepted: p.accepted,
        refused: p.refusals.length, refusals: [...p.refusals], presence_clients: [...p.clients], held: p.held,
      }));
  }

  /**
   * A change by the service itself: made on the open document (and sent to everyone on the
   * board) or on the stored rows when nobody is there.
   */
  change(boardId: string, fn: (document: BoardDocument) => Uint8Array | null): void {
    const room = this.rooms.get(boardId);
    const document = room?.document ?? new BoardDocument(this.deps.db, boardId);
    try {
      const update = fn(document);
      if (room && update) this.spread(room, update, null);
    } finally {
      if (!room) document.destroy();
    }
  }

  /** A change in one person's name (an agent at work), checked like a socket's update; false when refused. */
  changeAs(boardId: string, personId: string, edit: (doc: Y.Doc) => void): boolean {
    let ok = false;
    this.change(boardId, (document) => {
      const draft = new Y.Doc();
      try {
        Y.applyUpdate(draft, Y.encodeStateAsUpdate(document.doc));
        const before = Y.encodeStateVector(draft);
        edit(draft);
        const update = Y.encodeStateAsUpdate(draft, before);
        ok = document.accept(update, personId, null).ok;
        return ok ? update : null;
      } finally {
        draft.destroy();
      }
    });
    return ok;
  }

  /** The document as the service holds it, or null when nobody has it open. */
  document(boardId: string): BoardDocument | null {
    return this.rooms.get(boardId)?.document ?? null;
  }

  reset(): void {
    this.close(null, null, BOARD_CLOSE.restart);
    for (const [id, room] of this.rooms) {
      room.document.destroy();
      if (room.projectionTimer) clearTimeout(room.projectionTimer);
      this.rooms.delete(id);
    }
    this.refuseUntil = this.closeAfterAuthUntil = this.holdUntil = 0;
    for (const release of [...this.held]) release();
    this.alternating.clear();
    this.projections.clear();
  }

  stop(): Promise<void> {
    this.stopped = true;
    for (const p of this.peers) {
      for (const t of p.timers.splice(0)) clearTimeout(t);
      p.ws.terminate();
    }
    for (const [id, room] of this.rooms) {
      try {
        room.document.compact();
      } catch {
        // Closed database: the rows stay as they were.
      }
      room.document.destroy();
      this.rooms.delete(id);
    }
    return new Promise((done) => this.wss.close(() => done()));
  }
}
