// @vitest-environment node
// The realtime socket against the stand-in's own "/ws": its refusals, its
// silence and its "ready". Time on the client side is a manual clock, so the
// waits between attempts are read off the clock, not measured.
import { afterEach, beforeAll, beforeEach, describe, expect, inject, it, vi } from "vitest";
import { signInSeed } from "../api/serviceHarness.js";
import { installManualClock, type ManualClock } from "../api/testSupport.js";
import type { RealtimeFrame } from "./frames.js";
import { PING_EVERY_MS, RealtimeSocket } from "./socket.js";
import { connectWs } from "./testSupport.js";

const service = inject("service");
const address = service.apiOrigin.replace(/^http/, "ws") + "/ws";
const waitFor = <T>(check: () => T) => vi.waitFor(check, { timeout: 20_000, interval: 20 });

async function controlCall<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
  const answer = await fetch(service.controlOrigin + path, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!answer.ok) throw new Error(`${method} ${path}: ${answer.status} ${await answer.text()}`);
  return (answer.status === 204 ? null : await answer.json()) as T;
}

const handshakes = () =>
  controlCall<{ handshakes: unknown[] }>("GET", "/realtime/handshakes").then((answer) => answer.handshakes.length);

let token: string;
let clock: ManualClock & { restore(): void };
let socket: RealtimeSocket | null = null;

beforeAll(async () => {
  token = (await signInSeed(service, "mina")).idToken;
});

beforeEach(async () => {
  clock = installManualClock();
  await controlCall("POST", "/realtime/refuse", { ms: 0 });
  await controlCall("GET", "/realtime/handshakes?clear=1");
});

afterEach(async () => {
  socket?.stop();
  socket = null;
  clock.restore();
  await controlCall("POST", "/realtime/refuse", { ms: 0 });
});

function open() {
  const frames: RealtimeFrame[] = [];
  socket = new RealtimeSocket({ address, connect: connectWs, token: async () => token });
  socket.subscribe((frame) => frames.push(frame));
  socket.start();
  return { socket, frames };
}

describe("the realtime socket against the stand-in", () => {
  it("backs off 1, 2, 4, 8 and 15 seconds while refused, then reports one connection", async () => {
    await controlCall("POST", "/realtime/refuse", { ms: 600_000 });
    const { socket, frames } = open();
    await waitFor(async () => expect(await handshakes()).toBe(1));

    const waits: number[] = [];
    for (let attempt = 2; attempt <= 5; attempt++) {
      await waitFor(() => expect(clock.pending().length).toBeGreaterThan(0));
      const wait = Math.min(...clock.pending());
      waits.push(wait);
      // Nothing goes out before the whole wait has passed.
      clock.advance(wait - 1);
      expect(await handshakes()).toBe(attempt - 1);
      clock.advance(1);
      await waitFor(async () => expect(await handshakes()).toBe(attempt));
    }
    await waitFor(() => expect(clock.pending().length).toBeGreaterThan(0));
    waits.push(Math.min(...clock.pending()));
    expect(waits).toEqual([1_000, 2_000, 4_000, 8_000, 15_000]);
    expect(socket.connected).toBe(false);

    await controlCall("POST", "/realtime/refuse", { ms: 0 });
    clock.advance(15_000);
    await waitFor(() => expect(socket.connected).toBe(true));
    expect(frames.filter((f) => f.type === "connected")).toEqual([{ type: "connected" }]);
    expect(frames.some((f) => f.type === "ready" || f.type === "pong")).toBe(false);
  });

  it("closes a socket the service has gone silent on at the next keep-alive tick", async () => {
    const { socket } = open();
    await waitFor(() => expect(socket.connected).toBe(true));
    await controlCall("POST", "/realtime/silence", { person: "mina", ms: 600_000 });

    // Two ticks make 50 s of silence: still open. The third is past 70 s.
    clock.advance(PING_EVERY_MS * 2);
    expect(socket.connected).toBe(true);
    clock.advance(PING_EVERY_MS);
    await waitFor(() => expect(socket.connected).toBe(false));
  });
});
