// One account's realtime WebSocket: authenticates, keeps itself alive, notices
// silence, reconnects with a growing wait, and fans frames out to subscribers.
import { clock, every } from "../api/clock.js";
import { getIdToken } from "../accounts/token.js";
import { onlineMap, parseFrame, realtimeAddress, type OutgoingFrame, type RealtimeFrame, type RealtimeListener } from "./frames.js";

export const PING_EVERY_MS = 25_000;
export const SILENCE_LIMIT_MS = 70_000;
export const MAX_RECONNECT_MS = 15_000;
const OPEN = 1; // WebSocket.OPEN, also for sockets made by `connect`

export const SUBSCRIBER_FAILED = "A realtime subscriber failed; continuing event delivery.";

export type TokenSource = () => Promise<string | null | undefined>;

export interface RealtimeSocketOptions {
  /** The socket account's identity token; the tab account's by default. */
  token?: TokenSource;
  onChange?: () => void;
  /** Defaults to the API origin's "/ws". */
  address?: string;
  /** Makes the WebSocket; the page's own by default. */
  connect?: (address: string) => WebSocket;
}

/** The wait before reconnect attempt `attempt` (0-based). */
export function reconnectDelay(attempt: number): number {
  return Math.min(MAX_RECONNECT_MS, 1_000 * 2 ** attempt);
}

export class RealtimeSocket {
  private readonly token: TokenSource;
  private readonly onChange: () => void;
  private readonly address: string;
  private readonly connect: (address: string) => WebSocket;
  private readonly listeners = new Set<RealtimeListener>();
  private socket: WebSocket | null = null;
  private onlineNow = new Map<string, Set<string>>();
  private isConnected = false;
  private stopped = true;
  private opening = false;
  /** Moves on with every stop, so a token asked for before it is never used after. */
  private run = 0;
  private attempt = 0;
  private lastSeen = 0;
  private cancelReconnect: (() => void) | null = null;
  private cancelKeepAlive: (() => void) | null = null;
  private readonly check = () => this.visibilityCheck();

  constructor(options: RealtimeSocketOptions = {}) {
    this.token = options.token ?? (() => getIdToken());
    this.onChange = options.onChange ?? (() => {});
    this.address = options.address ?? realtimeAddress();
    this.connect = options.connect ?? ((address) => new WebSocket(address));
  }

  get connected(): boolean {
    return this.isConnected;
  }

  /** Workspace id -> the user ids online in it. */
  get online(): ReadonlyMap<string, ReadonlySet<string>> {
    return this.onlineNow;
  }

  onlineIn(projectId: string): string[] {
    return [...(this.onlineNow.get(projectId) ?? [])];
  }

  start(): void {
    if (!this.stopped) return;
    this.stopped = false;
    globalThis.document?.addEventListener("visibilitychange", this.check);
    globalThis.window?.addEventListener("focus", this.check);
    globalThis.window?.addEventListener("online", this.check);
    void this.open();
  }

  stop(): void {
    this.stopped = true;
    this.run++;
    this.opening = false;
    globalThis.document?.removeEventListener("visibilitychange", this.check);
    globalThis.window?.removeEventListener("focus", this.check);
    globalThis.window?.removeEventListener("online", this.check);
    this.clearReconnect();
    this.stopKeepAlive();
    const socket = this.socket;
    this.socket = null;
    closeQuietly(socket);
    this.isConnected = false;
    this.onlineNow = new Map();
    this.onChange();
  }

  subscribe(listener: RealtimeListener): () => void {
    // A wrapper per call, so subscribing one function twice gives two deliveries.
    const entry: RealtimeListener = (frame) => listener(frame);
    this.listeners.add(entry);
    return () => {
      this.listeners.delete(entry);
    };
  }

  /** Dropped unless the socket is open. */
  send(frame: OutgoingFrame | { type: "ping" }): void {
    const socket = this.socket;
    if (!socket || socket.readyState !== OPEN) return;
    socket.send(JSON.stringify(frame));
  }

  refresh(): void {
    this.send({ type: "refresh" });
  }

  private async open(): Promise<void> {
    if (this.opening || this.socket || this.stopped) return;
    this.opening = true;
    const run = this.run;
    let token: string | null | undefined;
    try {
      token = await this.token();
    } catch {
      token = null;
    }
    if (run !== this.run) return;
    this.opening = false;
    if (this.stopped) return;
    if (!token) {
      // The main window mostly lives hidden in the tray, so waiting for the
      // next visibility change could leave it without alerts for good.
      this.scheduleReconnect();
      return;
    }
    let socket: WebSocket;
    try {
      socket = this.connect(this.address);
    } catch {
      this.scheduleReconnect();
      return;
    }
    this.socket = socket;
    socket.onopen = () => {
      if (this.socket === socket) socket.send(JSON.stringify({ type: "auth", token }));
    };
    socket.onmessage = (event: MessageEvent) => {
      if (this.socket === socket) this.receive(event.data);
    };
    // A failure is always followed by a close, which does the work.
    socket.onerror = ignore;
    socket.onclose = () => this.closed(socket);
  }

  private receive(data: unknown): void {
    this.lastSeen = this.now();
    const frame = parseFrame(data);
    if (!frame) return;
    switch (frame.type) {
      case "ready":
        this.ready(frame);
        return;
      case "presence":
        this.presence(frame);
        this.deliver(frame);
        return;
      case "pong":
      case "error":
        return;
      default:
        this.deliver(frame);
    }
  }

  private ready(frame: RealtimeFrame): void {
    this.onlineNow = onlineMap(frame.online);
    const wasDisconnected = !this.isConnected;
    this.isConnected = true;
    this.attempt = 0;
    this.stopKeepAlive();
    this.cancelKeepAlive = every(PING_EVERY_MS, () => {
      if (this.now() - this.lastSeen > SILENCE_LIMIT_MS) this.drop();
      else this.send({ type: "ping" });
    });
    this.lastSeen = this.now();
    this.onChange();
    if (wasDisconnected) this.deliver({ type: "connected" });
  }

  private presence(frame: RealtimeFrame): void {
    const { project_id: project, user_id: user } = frame;
    if (typeof project !== "string" || typeof user !== "string") return;
    let users = this.onlineNow.get(project);
    if (frame.online === true) {
      if (!users) this.onlineNow.set(project, (users = new Set()));
      users.add(user);
    } else {
      users?.delete(user);
    }
    this.onChange();
  }

  private deliver(frame: RealtimeFrame): void {
    for (const listener of [...this.listeners]) {
      try {
        listener(frame);
      } catch (error) {
        console.error(SUBSCRIBER_FAILED, error);
      }
    }
  }

  /** Closes a silent socket without waiting for the close handshake, which may never finish. */
  private drop(): void {
    const socket = this.socket;
    if (!socket) return;
    closeQuietly(socket);
    this.closed(socket);
  }

  private closed(socket: WebSocket): void {
    if (this.socket !== socket) return;
    this.socket = null;
    this.isConnected = false;
    this.stopKeepAlive();
    this.onChange();
    this.scheduleReconnect();
  }

  private scheduleReconnect(): void {
    if (this.stopped) return;
    this.clearReconnect();
    const on = clock();
    const handle = on.setTimeout(() => {
      this.cancelReconnect = null;
      void this.open();
    }, reconnectDelay(this.attempt));
    this.cancelReconnect = () => on.clearTimeout(handle);
    this.attempt++;
  }

  private visibilityCheck(): void {
    if (this.stopped || globalThis.document?.visibilityState === "hidden") return;
    if (this.isConnected && this.now() - this.lastSeen > SILENCE_LIMIT_MS) {
      this.drop();
    } else if (!this.isConnected && !this.socket) {
      this.clearReconnect();
      void this.open();
    }
  }

  private clearReconnect(): void {
    this.cancelReconnect?.();
    this.cancelReconnect = null;
  }

  private stopKeepAlive(): void {
    this.cancelKeepAlive?.();
    this.cancelKeepAlive = null;
  }

  private now(): number {
    return clock().now();
  }
}

function closeQuietly(socket: WebSocket | null): void {
  if (!socket) return;
  socket.onopen = socket.onmessage = socket.onclose = null;
  // Closing before the handshake ends reports an error; nobody needs it.
  socket.onerror = ignore;
  try {
    socket.close();
  } catch {
    // Already closing or never opened: nothing to undo.
  }
}

function ignore(): void {}
