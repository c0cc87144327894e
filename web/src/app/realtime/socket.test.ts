// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RealtimeSocket, SUBSCRIBER_FAILED, reconnectDelay } from "./socket.js";
import { parseFrame, realtimeAddress, type RealtimeFrame } from "./frames.js";
import { connectWs, installFakeClock, startService, type FakeClock, type TestService } from "./testSupport.js";

const waitFor = <T>(check: () => T) => vi.waitFor(check, { timeout: 10_000, interval: 10 });
// Loopback sockets on a busy machine: wait generously, and fail with the assertion, not the test time-out.
vi.setConfig({ testTimeout: 20_000 });

let clock: FakeClock;
let service: TestService | null;
let socket: RealtimeSocket | null;

beforeEach(() => {
  clock = installFakeClock();
  service = null;
  socket = null;
});

afterEach(async () => {
  socket?.stop();
  await service?.close();
  clock.restore();
});

function track(target: RealtimeSocket) {
  const frames: RealtimeFrame[] = [];
  target.subscribe((frame) => frames.push(frame));
  return frames;
}

async function connectedSocket(options: { token?: () => Promise<string | null> } = {}) {
  service ??= await startService();
  const made = new RealtimeSocket({
      connect: connectWs, address: service.address, token: options.token ?? (async () => "good") });
  socket = made;
  const frames = track(made);
  made.start();
  await waitFor(() => expect(made.connected).toBe(true));
  return { socket: made, frames, connection: service.connections.at(-1)! };
}

describe("addresses and frames", () => {
  it.each([
    ["http://127.0.0.1:8787", "ws://127.0.0.1:8787/ws"],
    ["https://api.example.test", "wss://api.example.test/ws"],
    ["https://api.example.test:8443/", "wss://api.example.test:8443/ws"],
  ])("%s -> %s", (origin, address) => {
    expect(realtimeAddress(origin)).toBe(address);
  });

  it.each([["not json"], ["[1]"], ['{"type":3}'], ["null"], [7]])("drops the unreadable frame %s", (data) => {
    expect(parseFrame(data)).toBeNull();
  });

  it("waits 1, 2, 4, 8 seconds and then 15 at most", () => {
    expect([0, 1, 2, 3, 4, 5, 30].map(reconnectDelay)).toEqual([1000, 2000, 4000, 8000, 15000, 15000, 15000]);
  });
});

describe("connecting", () => {
  it("sends the auth frame first and turns connected with the ready frame's presence", async () => {
    let asked = 0;
    const { socket, frames, connection } = await connectedSocket({ token: async () => (asked++, "good") });
    expect(asked).toBe(1);
    expect(connection.frames[0]).toEqual({ type: "auth", token: "good" });
    expect(socket.onlineIn("p1")).toEqual(["u1", "u2"]);
    expect(socket.onlineIn("p2")).toEqual([]);
    expect(frames).toEqual([{ type: "connected" }]);
  });

  it("emits one connected after each ready that follows a drop, 1, 2, 4, 8, 15 s apart while refused", async () => {
    const first = await startService();
    const port = first.port;
    await first.close();
    const made = new RealtimeSocket({
      connect: connectWs, address: first.address, token: async () => "good" });
    socket = made;
    const frames = track(made);
    made.start();

    const waits: number[] = [];
    for (let i = 0; i < 6; i++) {
      await waitFor(() => expect(clock.pending()).toHaveLength(1));
      waits.push(clock.pending()[0]!);
      clock.advance(clock.pending()[0]!);
    }
    expect(waits).toEqual([1000, 2000, 4000, 8000, 15000, 15000]);
    expect(made.connected).toBe(false);

    service = await startService(port);
    await waitFor(() => expect(clock.pending()).toHaveLength(1));
    clock.advance(15000);
    await waitFor(() => expect(made.connected).toBe(true));
    expect(frames).toEqual([{ type: "connected" }]);

    // A second ready on the same connection is not a new connection.
    service.connections[0]!.send({ type: "ready", online: {} });
    service.connections[0]!.send({ type: "marker" });
    await waitFor(() => expect(frames.at(-1)).toEqual({ type: "marker" }));
    expect(frames).toEqual([{ type: "connected" }, { type: "marker" }]);

    // The ready reset the wait: the next drop waits one second again.
    service.connections[0]!.socket.terminate();
    await waitFor(() => expect(made.connected).toBe(false));
    expect(clock.pending()).toEqual([1000]);
    clock.advance(1000);
    await waitFor(() => expect(made.connected).toBe(true));
    expect(frames).toEqual([{ type: "connected" }, { type: "marker" }, { type: "connected" }]);
  });

  it.each([
    ["no token", async () => null],
    ["a failing token request", async () => Promise.reject(new Error("offline"))],
  ])("retries with a growing wait after %s", async (_, noToken) => {
    service = await startService();
    let asked = 0;
    const made = new RealtimeSocket({
      connect: connectWs,
      address: service.address,
      token: async () => (++asked <= 2 ? noToken() : "good"),
    });
    socket = made;
    made.start();
    await waitFor(() => expect(clock.pending()).toEqual([1000]));
    clock.advance(1000);
    await waitFor(() => expect(clock.pending()).toEqual([2000]));
    expect(service.connections).toHaveLength(0);
    clock.advance(2000);
    await waitFor(() => expect(made.connected).toBe(true));
    expect(asked).toBe(3);
  });
});

describe("frames from the service", () => {
  it("keeps pong and error from subscribers and updates presence before delivering it", async () => {
    const { socket, frames, connection } = await connectedSocket();
    const seenOnline: string[][] = [];
    socket.subscribe((frame) => {
      if (frame.type === "presence") seenOnline.push(socket.onlineIn("p2"));
    });
    connection.send({ type: "pong" });
    connection.send({ type: "error", reason: "x" });
    connection.socket.send("not json");
    connection.send({ type: "presence", project_id: "p2", user_id: "u9", online: true });
    connection.send({ type: "presence", project_id: "p1", user_id: "u1", online: false });
    connection.send({ type: "message.created", conversation_id: "c1" });
    await waitFor(() => expect(frames.at(-1)?.type).toBe("message.created"));
    expect(frames.map((frame) => frame.type)).toEqual(["connected", "presence", "presence", "message.created"]);
    expect(seenOnline).toEqual([["u9"], ["u9"]]);
    expect(socket.onlineIn("p1")).toEqual(["u2"]);
  });

  it("goes on delivering, in subscription order, past a subscriber that throws", async () => {
    const { socket, connection } = await connectedSocket();
    const order: string[] = [];
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    socket.subscribe(() => order.push("first"));
    socket.subscribe(() => {
      order.push("second");
      throw new Error("broken screen");
    });
    const unsubscribe = socket.subscribe(() => order.push("gone"));
    socket.subscribe(() => order.push("third"));
    unsubscribe();
    connection.send({ type: "task.changed" });
    await waitFor(() => expect(order).toEqual(["first", "second", "third"]));
    expect(error).toHaveBeenCalledWith(SUBSCRIBER_FAILED, expect.any(Error));
  });
});

describe("keep-alive and silence", () => {
  it("pings every 25 s and closes a socket silent for more than 70 s at the next tick", async () => {
    const { socket, connection } = await connectedSocket();
    clock.advance(25_000);
    await waitFor(() => expect(connection.frames.filter((f) => f.type === "ping")).toHaveLength(1));
    clock.advance(46_000); // 71 s of silence, between ticks
    await waitFor(() => expect(connection.frames.filter((f) => f.type === "ping")).toHaveLength(2));
    expect(socket.connected).toBe(true);
    clock.advance(4_000); // the 75 s tick
    expect(socket.connected).toBe(false);
    await waitFor(() => expect(connection.closed).toBe(true));
    expect(clock.pending()).toEqual([1000]);
  });

  it("stays connected while the service answers the pings", async () => {
    service = await startService(0, (frame, connection) => {
      if (frame.type === "auth") connection.send({ type: "ready", online: {} });
      if (frame.type === "ping") connection.send({ type: "pong" });
    });
    const { socket, frames, connection } = await connectedSocket();
    for (let tick = 1; tick <= 6; tick++) {
      clock.advance(25_000);
      await waitFor(() => expect(connection.frames.filter((f) => f.type === "ping")).toHaveLength(tick));
      // Let the pong land before the next tick.
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    expect(socket.connected).toBe(true);
    expect(connection.closed).toBe(false);
    expect(frames).toEqual([{ type: "connected" }]);
  });
});

describe("sending and stopping", () => {
  it("sends refresh and typing only while open", async () => {
    const early = new RealtimeSocket({
      connect: connectWs, address: "ws://127.0.0.1:9/ws", token: async () => null });
    early.refresh();
    early.send({ type: "typing", conversation_id: "c1" });
    const { socket, connection } = await connectedSocket();
    socket.refresh();
    socket.send({ type: "typing", conversation_id: "c1" });
    await waitFor(() => expect(connection.frames).toHaveLength(3));
    expect(connection.frames.slice(1)).toEqual([{ type: "refresh" }, { type: "typing", conversation_id: "c1" }]);
  });

  it("leaves no timer, socket or presence behind and calls onChange", async () => {
    service = await startService();
    let changes = 0;
    const made = new RealtimeSocket({ address: service.address, connect: connectWs, token: async () => "good", onChange: () => changes++ });
    socket = made;
    made.start();
    await waitFor(() => expect(made.connected).toBe(true));
    const connection = service.connections[0]!;
    expect(changes).toBe(1);
    expect(clock.pending()).toEqual([25_000]);
    made.stop();
    expect(changes).toBe(2);
    expect(clock.pending()).toEqual([]);
    expect(made.connected).toBe(false);
    expect(made.onlineIn("p1")).toEqual([]);
    await waitFor(() => expect(connection.closed).toBe(true));
    clock.advance(120_000);
    expect(service!.connections).toHaveLength(1);
  });

  it("cancels a pending reconnect and never uses a token asked for before a stop", async () => {
    service = await startService();
    let release: (token: string) => void = () => {};
    const made = new RealtimeSocket({
      connect: connectWs, address: service.address, token: () => new Promise((resolve) => (release = resolve)) });
    socket = made;
    made.start();
    made.stop();
    release("good");
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(service.connections).toHaveLength(0);
    expect(clock.pending()).toEqual([]);

    // Started again meanwhile: the late token of the earlier run is not used.
    const tokens: Array<(token: string) => void> = [];
    const again = new RealtimeSocket({
      connect: connectWs,
      address: service.address,
      token: () => new Promise((resolve) => tokens.push(resolve)),
    });
    socket = again;
    again.start();
    again.stop();
    again.start();
    expect(tokens).toHaveLength(2);
    tokens[0]!("stale");
    tokens[1]!("good");
    await waitFor(() => expect(again.connected).toBe(true));
    expect(service.connections).toHaveLength(1);
    expect(service.connections[0]!.frames[0]).toEqual({ type: "auth", token: "good" });
    again.stop();

    const refused = new RealtimeSocket({
      connect: connectWs, address: "ws://127.0.0.1:9/ws", token: async () => null });
    refused.start();
    await waitFor(() => expect(clock.pending()).toEqual([1000]));
    refused.stop();
    expect(clock.pending()).toEqual([]);
  });
});
