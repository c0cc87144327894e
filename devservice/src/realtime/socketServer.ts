import { randomUUID } from "node:crypto";
import type { IncomingMessage, Server } from "node:http";
import type { Duplex } from "node:stream";
import { WebSocket, WebSocketServer, type RawData } from "ws";
import type { Db } from "../db.js";
import { ApiFailure } from "../errors.js";
import type { Identity } from "../identity.js";
import type { PushedEvent, PushQueue } from "../push.js";
import { chatFor } from "../chat/access.js";
import { conversationAudience, workspacePeople, workspacesOf } from "./audience.js";
import type { RealtimeFrame, RealtimeHub } from "./hub.js";

/** Close codes of the socket; the 4xxx ones mirror the HTTP status they stand for. */
export const CLOSE = {
  /** The first frame was not {type: "auth", token}. */
  notAuth: 4400,
  /** The token was refused. */
  signedOut: 4401,
  /** No auth frame came in time. */
  authTimeout: 4408,
  /** Closed through the test control without a code of its own. */
  byControl: 4000,
  /** Sign-in could not be checked right now. */
  tryAgain: 1013,
  /** The stand-in was reset or is stopping. */
  restart: 1012,
} as const;

const PATH = "/ws";
const HANDSHAKES_KEPT = 500;
// Frames that tell a connection its own workspaces changed reach it even before its "refresh".
const ACCESS_FRAMES = new Set(["project.changed", "space.changed", "space.access_changed"]);

export interface SocketServerDeps {
  db: () => Db;
  identity: Identity;
  hub: RealtimeHub;
  push: PushQueue;
  allowedOrigins: string[];
  authTimeoutMs?: number;
}

interface Connection {
  id: string;
  ws: WebSocket;
  origin: string | null;
  openedAt: string;
  state: "waiting" | "checking" | "open";
  personId: string | null;
  /** The workspaces whose events this connection hears; set at auth and on "refresh". */
  workspaces: Set<string>;
  silencedUntil: number;
  /** Frames taken after the auth, answered or not. */
  received: number;
  detach: (() => void) | null;
  authTimer: NodeJS.Timeout | null;
}

export interface Handshake {
  at: string;
  origin: string | null;
  /** Why the handshake was turned away, or null when it went through. */
  refused: "refusing" | "origin" | null;
}

function parse(data: RawData, isBinary: boolean): RealtimeFrame | null {
  if (isBinary) return null;
  try {
    const value: unknown = JSON.parse(data.toString());
    if (!value || typeof value !== "object" || Array.isArray(value)) return null;
    return typeof (value as { type?: unknown }).type === "string" ? (value as RealtimeFrame) : null;
  } catch {
    return null;
  }
}

/** A queued event as a frame: its data's members beside the type. */
export function pushedFrame(e: PushedEvent): RealtimeFrame {
  const data = e.data;
  if (data && typeof data === "object" && !Array.isArray(data)) return { ...(data as Record<string, unknown>), type: e.event };
  return data === null || data === undefined ? { type: e.event } : { type: e.event, data };
}

function reject(socket: Duplex, status: number, text: string): void {
  socket.on("error", () => {});
  socket.end(`HTTP/1.1 ${status} ${text}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
}

/** The realtime socket "/ws" of the API server. */
export class RealtimeSockets {
  private readonly wss = new WebSocketServer({ noServer: true, maxPayload: 65_536 });
  private readonly connections = new Set<Connection>();
  private readonly origins: Set<string>;
  private readonly authTimeoutMs: number;
  private refuseUntil = 0;
  private handshakeLog: Handshake[] = [];
  private stopped = false;
  private readonly offPush: () => void;

  constructor(private readonly deps: SocketServerDeps) {
    this.origins = new Set(deps.allowedOrigins);
    this.authTimeoutMs = deps.authTimeoutMs ?? 10_000;
    // Events queued for someone already connected go straight out; the rest wait for their socket.
    this.offPush = deps.push.onPush((e) => {
      if (deps.hub.connected(e.person)) this.flushPushes(e.person);
    });
  }

  attach(server: Server): void {
    server.on("upgrade", (req: IncomingMessage, socket: Duplex, head: Buffer) => {
      const path = new URL(req.url ?? "/", "http://127.0.0.1").pathname;
      if (path === PATH) return this.upgrade(req, socket, head);
      // Another socket of the same server may own that path.
      if (server.listenerCount("upgrade") === 1) reject(socket, 404, "Not Found");
    });
  }

  private upgrade(req: IncomingMessage, socket: Duplex, head: Buffer): void {
    if (this.stopped) return reject(socket, 404, "Not Found");
    // Browsers always name the page's origin; other clients (tests, tools) send none.
    const origin = req.headers.origin ?? null;
    const badOrigin = origin !== null && !this.origins.has(origin);
    const refusing = Date.now() < this.refuseUntil;
    this.handshakeLog.push({ at: new Date().toISOString(), origin, refused: badOrigin ? "origin" : refusing ? "refusing" : null });
    if (this.handshakeLog.length > HANDSHAKES_KEPT) this.handshakeLog.splice(0, this.handshakeLog.length - HANDSHAKES_KEPT);
    if (badOrigin) return reject(socket, 403, "Forbidden");
    if (refusing) return reject(socket, 503, "Service Unavailable");
    this.wss.handleUpgrade(req, socket, head, (ws) => this.open(ws, origin));
  }

  private open(ws: WebSocket, origin: string | null): void {
    const conn: Connection = {
      id: randomUUID(), ws, origin, openedAt: new Date().toISOString(), state: "waiting", personId: null,
      workspaces: new Set(), silencedUntil: 0, received: 0, detach: null, authTimer: null,
    };
    conn.authTimer = setTimeout(() => ws.close(CLOSE.authTimeout, "Send the auth frame first."), this.authTimeoutMs);
    this.connections.add(conn);
    ws.on("message", (data, isBinary) => this.guard(() => this.message(conn, data, isBinary)));
    ws.on("close", () => this.guard(() => this.gone(conn)));
    ws.on("error", () => {});
  }

  /** A failing handler must not take the stand-in down. */
  private guard(run: () => void | Promise<void>): void {
    const report = (e: unknown) => {
      if (!this.stopped) process.stderr.write(`devservice: realtime socket: ${(e as Error).stack ?? e}\n`);
    };
    try {
      const result = run();
      if (result) result.catch(report);
    } catch (e) {
      report(e);
    }
  }

  private send(conn: Connection, frame: RealtimeFrame): void {
    if (conn.ws.readyState === WebSocket.OPEN) conn.ws.send(JSON.stringify(frame));
  }

  private silenced(conn: Connection): boolean {
    return Date.now() < conn.silencedUntil;
  }

  private async message(conn: Connection, data: RawData, isBinary: boolean): Promise<void> {
    const frame = parse(data, isBinary);
    if (conn.state === "waiting") {
      const token = frame?.type === "auth" ? frame.token : undefined;
      if (typeof token !== "string" || token === "") {
        conn.ws.close(CLOSE.notAuth, "The first frame must be auth.");
        return;
      }
      conn.state = "checking";
      if (conn.authTimer) clearTimeout(conn.authTimer);
      await this.authenticate(conn, token);
      return;
    }
    // Frames sent before the answer to "auth" are not looked at.
    if (conn.state === "checking") return;
    conn.received += 1;
    if (this.silenced(conn)) return;
    if (!frame) return this.send(conn, { type: "error", code: "bad_frame", message: "A frame is a JSON object with a string type." });
    switch (frame.type) {
      case "ping":
        return this.send(conn, { type: "pong" });
      case "refresh":
        return this.refresh(conn);
      case "typing":
        return this.typing(conn, frame.conversation_id);
      default:
        return this.send(conn, { type: "error", code: "unknown_type", message: `Frames of type ${JSON.stringify(frame.type)} are not taken.` });
    }
  }

  private async authenticate(conn: Connection, token: string): Promise<void> {
    const { db, hub, identity } = this.deps;
    let personId: string;
    try {
      personId = (await identity.personFor(`Bearer ${token}`)).id;
    } catch (e) {
      if (e instanceof ApiFailure && e.status === 401) conn.ws.close(CLOSE.signedOut, "Your sign-in has ended. Sign in again.");
      else conn.ws.close(CLOSE.tryAgain, "Sign-in can't be checked right now.");
      return;
    }
    if (conn.ws.readyState !== WebSocket.OPEN || this.stopped) return;
    const first = !hub.connected(personId);
    conn.personId = personId;
    conn.workspaces = new Set(workspacesOf(db(), personId));
    conn.detach = hub.attach(personId, (frame) => this.deliver(conn, frame));
    conn.state = "open";
    this.send(conn, { type: "ready", online: this.online(conn.workspaces) });
    if (first) this.announce(personId, conn.workspaces, true);
    this.flushPushes(personId);
  }

  private deliver(conn: Connection, frame: RealtimeFrame): void {
    if (conn.state !== "open" || this.silenced(conn)) return;
    const project = frame.project_id;
    if (typeof project === "string" && !conn.workspaces.has(project) && !ACCESS_FRAMES.has(frame.type)) return;
    this.send(conn, frame);
  }

  private flushPushes(personId: string): void {
    for (const e of this.deps.push.take(personId)) this.deps.hub.toPeople([personId], pushedFrame(e));
  }

  private online(workspaces: Iterable<string>): Record<string, string[]> {
    const online: Record<string, string[]> = {};
    for (const w of workspaces) online[w] = workspacePeople(this.deps.db(), w).filter((id) => this.deps.hub.connected(id));
    return online;
  }

  private announce(personId: string, workspaces: Iterable<string>, online: boolean): void {
    for (const w of workspaces) {
      const others = workspacePeople(this.deps.db(), w).filter((id) => id !== personId);
      this.deps.hub.toPeople(others, { type: "presence", project_id: w, user_id: personId, online });
    }
  }

  private refresh(conn: Connection): void {
    const personId = conn.personId!;
    const before = conn.workspaces;
    const now = new Set(workspacesOf(this.deps.db(), personId));
    conn.workspaces = now;
    this.announce(personId, [...now].filter((w) => !before.has(w)), true);
    const stillHeard = (w: string) => [...this.connections].some((c) => c.personId === personId && c.workspaces.has(w));
    this.announce(personId, [...before].filter((w) => !now.has(w) && !stillHeard(w)), false);
  }

  private typing(conn: Connection, conversationId: unknown): void {
    const personId = conn.personId!;
    if (typeof conversationId !== "string" || conversationId.length > 200) return;
    const db = this.deps.db();
    if (!mayWrite(db, personId, conversationId)) return;
    const audience = conversationAudience(db, conversationId);
    if (!audience) return;
    const name = (db.prepare("SELECT name FROM people WHERE id = ?").get(personId) as { name: string } | undefined)?.name ?? "";
    // People only type; a `doing` text comes from agents at work.
    this.deps.hub.toPeople(audience.people.filter((id) => id !== personId), {
      type: "typing", conversation_id: conversationId, user_id: personId, name, doing: null, project_id: audience.workspaceId,
    });
  }

  private gone(conn: Connection): void {
    this.connections.delete(conn);
    if (conn.authTimer) clearTimeout(conn.authTimer);
    if (!conn.detach || !conn.personId) return;
    conn.detach();
    if (!this.stopped && !this.deps.hub.connected(conn.personId)) this.announce(conn.personId, conn.workspaces, false);
  }

  private matching(personId: string | null): Connection[] {
    return [...this.connections].filter((c) => personId === null || c.personId === personId);
  }

  /** Closes a person's sockets (everyone's with null); the number closed. */
  close(personId: string | null, code: number = CLOSE.byControl, reason = ""): number {
    const hit = this.matching(personId);
    for (const c of hit) c.ws.close(code, reason);
    return hit.length;
  }

  /** Makes a person's open sockets neither answer nor send anything for a while (0 ends it). */
  silence(personId: string, ms: number): number {
    const hit = this.matching(personId).filter((c) => c.state === "open");
    for (const c of hit) c.silencedUntil = ms > 0 ? Date.now() + ms : 0;
    return hit.length;
  }

  /** Turns handshakes away for a while (0 ends it); the time it ends. */
  refuse(ms: number): string {
    this.refuseUntil = ms > 0 ? Date.now() + ms : 0;
    return new Date(this.refuseUntil).toISOString();
  }

  list(personId: string | null = null) {
    const db = this.deps.db();
    const email = db.prepare("SELECT email FROM people WHERE id = ?");
    return this.matching(personId).map((c) => ({
      id: c.id,
      person_id: c.personId,
      email: c.personId ? (email.get(c.personId) as { email: string } | undefined)?.email ?? null : null,
      authenticated: c.state === "open",
      opened_at: c.openedAt,
      origin: c.origin,
      received: c.received,
      silenced_until: c.silencedUntil > Date.now() ? new Date(c.silencedUntil).toISOString() : null,
      workspaces: [...c.workspaces],
    }));
  }

  handshakes(clear = false): Handshake[] {
    const list = this.handshakeLog;
    if (clear) this.handshakeLog = [];
    return list;
  }

  /** Forgets every socket and setting (a reset); clients reconnect as they would after a restart. */
  reset(): void {
    this.close(null, CLOSE.restart, "The stand-in was reset.");
    this.refuseUntil = 0;
    this.handshakeLog = [];
  }

  stop(): Promise<void> {
    this.stopped = true;
    this.offPush();
    for (const c of this.connections) {
      if (c.authTimer) clearTimeout(c.authTimer);
      c.ws.terminate();
    }
    return new Promise((done) => this.wss.close(() => done()));
  }
}

/** Typing follows the rule for posting: only someone who may write in the chat is heard. */
function mayWrite(db: Db, personId: string, conversationId: string): boolean {
  try {
    return chatFor(db, personId, conversationId).canPost;
  } catch (e) {
    if (e instanceof ApiFailure) return false;
    throw e;
  }
}
