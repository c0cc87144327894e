import { WebSocket } from "ws";
import type { DevService } from "../src/service.js";
import { control, waitFor } from "./helpers.js";

export interface Frame {
  type: string;
  [key: string]: any;
}

export const socketAddress = (service: DevService, path = "/ws") => service.apiOrigin.replace(/^http/, "ws") + path;

/** A test's end of the realtime socket: keeps every frame it received and how it closed. */
export class SocketClient {
  readonly frames: Frame[] = [];
  closed: { code: number; reason: string } | null = null;
  /** The HTTP status of a refused handshake. */
  refusedWith: number | null = null;
  private readonly opened: Promise<void>;

  constructor(readonly ws: WebSocket) {
    ws.on("message", (data) => this.frames.push(JSON.parse(data.toString()) as Frame));
    ws.on("close", (code, reason) => (this.closed = { code, reason: reason.toString() }));
    ws.on("unexpected-response", (_req, res) => {
      this.refusedWith = res.statusCode ?? null;
      ws.terminate();
    });
    ws.on("error", () => {});
    this.opened = new Promise((resolve, reject) => {
      ws.once("open", () => resolve());
      ws.once("close", () => reject(new Error("closed before it opened")));
    });
    // Refused handshakes never open; only a test that waits for the opening hears of it.
    this.opened.catch(() => {});
  }

  static connect(service: DevService, options: { origin?: string; path?: string } = {}): SocketClient {
    return new SocketClient(new WebSocket(socketAddress(service, options.path), options.origin ? { origin: options.origin } : {}));
  }

  /** Opens, authenticates and waits for "ready". */
  static async ready(service: DevService, token: string): Promise<SocketClient> {
    const client = SocketClient.connect(service);
    await client.open();
    client.send({ type: "auth", token });
    await client.next("ready");
    return client;
  }

  open(): Promise<void> {
    return this.opened;
  }

  send(frame: unknown): void {
    this.ws.send(typeof frame === "string" ? frame : JSON.stringify(frame));
  }

  of(type: string): Frame[] {
    return this.frames.filter((f) => f.type === type);
  }

  /** The first frame of this type (and matching) received so far or later. */
  next(type: string, match: (f: Frame) => boolean = () => true): Promise<Frame> {
    return waitFor(() => this.frames.find((f) => f.type === type && match(f)), `a "${type}" frame`);
  }

  /**
   * Waits until everything sent to this person before now has arrived: a marker frame goes
   * through the same hub and socket, behind anything queued earlier.
   */
  async settle(service: DevService, person: string): Promise<void> {
    const id = `marker-${Math.random()}`;
    await control(service, "POST", "/realtime/emit", { person, frame: { type: "test.marker", id } });
    await this.next("test.marker", (f) => f.id === id);
  }

  whenClosed(): Promise<{ code: number; reason: string }> {
    return waitFor(() => this.closed ?? undefined, "the socket to close");
  }

  close(): void {
    this.ws.close();
  }
}
