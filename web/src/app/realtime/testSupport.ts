// Helpers for this folder's tests only: a hand-moved clock that shows what is
// scheduled, and a loopback service socket that records what it receives.
import type { AddressInfo } from "node:net";
import { WebSocket as WsClient, WebSocketServer, type WebSocket as ServerSocket } from "ws";
import { installManualClock, type ManualClock } from "../api/testSupport.js";

export type FakeClock = ManualClock & { restore(): void };

export function installFakeClock(start = Date.parse("2030-05-06T07:08:09.000Z")): FakeClock {
  return installManualClock(start);
}

export interface Frame {
  type: string;
  [member: string]: unknown;
}

export interface ServiceConnection {
  socket: ServerSocket;
  frames: Frame[];
  closed: boolean;
  send(frame: Frame): void;
}

export interface TestService {
  address: string;
  port: number;
  connections: ServiceConnection[];
  close(): Promise<void>;
}

/**
 * A service socket on 127.0.0.1. `onFrame` answers what a connection sends;
 * by default an "auth" with token "good" gets a "ready".
 */
export async function startService(
  port = 0,
  onFrame: (frame: Frame, connection: ServiceConnection) => void = readyOnGoodToken,
): Promise<TestService> {
  const server = new WebSocketServer({ host: "127.0.0.1", port });
  await new Promise<void>((resolve, reject) => {
    server.once("listening", resolve);
    server.once("error", reject);
  });
  const connections: ServiceConnection[] = [];
  server.on("connection", (socket) => {
    const connection: ServiceConnection = {
      socket,
      frames: [],
      closed: false,
      send: (frame) => socket.send(JSON.stringify(frame)),
    };
    connections.push(connection);
    socket.on("message", (data) => {
      const frame = JSON.parse(String(data)) as Frame;
      connection.frames.push(frame);
      onFrame(frame, connection);
    });
    socket.on("close", () => {
      connection.closed = true;
    });
  });
  const bound = (server.address() as AddressInfo).port;
  return {
    address: `ws://127.0.0.1:${bound}/ws`,
    port: bound,
    connections,
    close: () =>
      new Promise<void>((resolve) => {
        for (const client of server.clients) client.terminate();
        server.close(() => resolve());
      }),
  };
}

export function readyOnGoodToken(frame: Frame, connection: ServiceConnection): void {
  if (frame.type === "auth" && frame.token === "good") connection.send({ type: "ready", online: { p1: ["u1", "u2"] } });
}

/** A client socket with the page's WebSocket interface, for tests that run outside a page. */
export function connectWs(address: string): WebSocket {
  return new WsClient(address) as unknown as WebSocket;
}
