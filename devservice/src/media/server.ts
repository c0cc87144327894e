// The media room host: signalling over WebSocket at "/rtc" in the room
// protocol's binary messages, and "/rtc/validate", which the client asks when
// its socket was refused so that it can tell a bad token from a dead host.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { Duplex } from "node:stream";
import { DisconnectReason, LeaveRequest, LeaveRequest_Action, SignalRequest, SignalResponse } from "@livekit/protocol";
import { WebSocketServer, type RawData } from "ws";
import { MediaRoom, type RoomEvents } from "./room.js";
import { RoomTokenError, signRoomToken, verifyRoomToken, type RoomClaims, type TokenInput } from "./token.js";

export interface MediaRoomsOptions {
  key: string;
  secret: string;
  /** Extra local addresses to offer as candidates (loopback is left out otherwise). */
  hostAddresses?: string[];
  events?: Partial<RoomEvents>;
  /** Whether a room may still be joined (a room of an ended meeting may not, token or not). */
  admits?: (room: string) => boolean;
}

function refuse(socket: Duplex, status: number, text: string): void {
  socket.end(`HTTP/1.1 ${status} ${status === 401 ? "Unauthorized" : "Not Found"}\r\nContent-Type: text/plain\r\nContent-Length: ${Buffer.byteLength(text)}\r\nConnection: close\r\n\r\n${text}`);
}

export class MediaRooms {
  readonly rooms = new Map<string, MediaRoom>();
  private readonly wss = new WebSocketServer({ noServer: true, maxPayload: 1_048_576 });
  private server: Server | null = null;
  /** ws://127.0.0.1:port once listening. */
  url = "";
  private readonly listeners: RoomEvents[] = [];

  constructor(private readonly options: MediaRoomsOptions) {
    if (options.events) this.on(options.events);
  }

  on(events: Partial<RoomEvents>): void {
    this.listeners.push({ joined: () => undefined, left: () => undefined, ...events });
  }

  get key(): string {
    return this.options.key;
  }

  token(input: TokenInput): string {
    return signRoomToken(this.options.key, this.options.secret, input);
  }

  private claims(url: URL): RoomClaims {
    const token = url.searchParams.get("access_token");
    if (!token) throw new RoomTokenError("no access token");
    return verifyRoomToken(this.options.key, this.options.secret, token);
  }

  private readonly http = (req: IncomingMessage, res: ServerResponse): void => {
    const url = new URL(req.url ?? "/", "http://room");
    res.setHeader("Access-Control-Allow-Origin", "*");
    if (req.method === "GET" && url.pathname === "/rtc/validate") {
      try {
        const claims = this.claims(url);
        if (this.options.admits && !this.options.admits(claims.video.room)) {
          res.writeHead(404, { "Content-Type": "text/plain" }).end("this room has closed");
          return;
        }
        res.writeHead(200, { "Content-Type": "text/plain" }).end("success");
      } catch (e) {
        res.writeHead(401, { "Content-Type": "text/plain" }).end((e as Error).message);
      }
      return;
    }
    // The single-connection form of the protocol is not spoken here; clients fall back to "/rtc".
    res.writeHead(404, { "Content-Type": "text/plain" }).end("not found");
  };

  private upgrade(req: IncomingMessage, socket: Duplex, head: Buffer): void {
    const url = new URL(req.url ?? "/", "http://room");
    if (url.pathname !== "/rtc") return refuse(socket, 404, "not found");
    let claims: RoomClaims;
    try {
      claims = this.claims(url);
    } catch (e) {
      return refuse(socket, 401, (e as Error).message);
    }
    // A client that lost the room as it closed tries to rejoin with its token; a closed
    // meeting's room must not open again around it.
    if (this.options.admits && !this.options.admits(claims.video.room)) return refuse(socket, 404, "this room has closed");
    this.wss.handleUpgrade(req, socket, head, (ws) => {
      if (url.searchParams.get("reconnect") === "1") {
        // Sessions are not resumed: the client joins afresh.
        ws.send(new SignalResponse({
          message: { case: "leave", value: new LeaveRequest({ canReconnect: true, reason: DisconnectReason.STATE_MISMATCH, action: LeaveRequest_Action.RECONNECT }) },
        }).toBinary());
        ws.close(1000, "rejoin");
        return;
      }
      const room = this.room(claims.video.room);
      const p = room.join(ws, claims);
      let chain = Promise.resolve();
      ws.on("message", (data: RawData, binary: boolean) => {
        if (!binary) return;
        let req: SignalRequest;
        try {
          req = SignalRequest.fromBinary(new Uint8Array(data as Buffer));
        } catch {
          return;
        }
        // One message after another, as they came.
        chain = chain.then(() => p.handle(req)).catch(() => undefined);
      });
      ws.on("close", () => p.close(DisconnectReason.CLIENT_INITIATED, false));
    });
  }

  room(name: string): MediaRoom {
    let room = this.rooms.get(name);
    if (!room) {
      room = new MediaRoom(name, this.options.hostAddresses ?? ["127.0.0.1"], {
        joined: (r, identity) => { for (const l of this.listeners) l.joined(r, identity); },
        left: (r, identity, reason) => {
          for (const l of this.listeners) l.left(r, identity, reason);
          if (this.rooms.get(r)?.participants.size === 0) this.rooms.delete(r);
        },
      });
      this.rooms.set(name, room);
    }
    return room;
  }

  /** Who is in a room now (identities). */
  identities(name: string): string[] {
    return [...(this.rooms.get(name)?.participants.keys() ?? [])];
  }

  async listen(port: number): Promise<string> {
    const server = createServer(this.http);
    server.on("upgrade", (req, socket, head) => this.upgrade(req, socket, head));
    await new Promise<void>((done, fail) => {
      server.once("error", fail);
      server.listen(port, "127.0.0.1", () => done());
    });
    this.server = server;
    const address = server.address();
    this.url = `ws://127.0.0.1:${typeof address === "object" && address ? address.port : port}`;
    return this.url;
  }

  reset(): void {
    for (const room of [...this.rooms.values()]) room.close();
    this.rooms.clear();
  }

  async stop(): Promise<void> {
    this.reset();
    for (const ws of this.wss.clients) ws.terminate();
    const server = this.server;
    this.server = null;
    if (server) await new Promise<void>((done) => { server.close(() => done()); server.closeAllConnections(); });
  }
}
