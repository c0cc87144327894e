// The page's own events: visibility, focus and coming back online.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RealtimeSocket } from "./socket.js";
import { connectWs, installFakeClock, startService, type FakeClock, type TestService } from "./testSupport.js";

const waitFor = <T>(check: () => T) => vi.waitFor(check, { timeout: 10_000, interval: 10 });
// Loopback sockets on a busy machine: wait generously, and fail with the assertion, not the test time-out.
vi.setConfig({ testTimeout: 20_000 });

let clock: FakeClock;
let service: TestService;
let socket: RealtimeSocket;
let visibility: DocumentVisibilityState;

beforeEach(async () => {
  clock = installFakeClock();
  visibility = "visible";
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });
  service = await startService();
});

afterEach(async () => {
  socket?.stop();
  await service.close();
  clock.restore();
  delete (document as { visibilityState?: unknown }).visibilityState;
});

describe("page events", () => {
  it.each([
    ["the page becomes visible", () => document.dispatchEvent(new Event("visibilitychange"))],
    ["the window gains focus", () => window.dispatchEvent(new Event("focus"))],
    ["the browser comes online", () => window.dispatchEvent(new Event("online"))],
  ])("opens at once, without the pending wait, when %s", async (_, happen) => {
    let tokens = 0;
    socket = new RealtimeSocket({ address: service.address, connect: connectWs, token: async () => (++tokens > 1 ? "good" : null) });
    socket.start();
    await waitFor(() => expect(clock.pending()).toEqual([1000]));
    happen();
    await waitFor(() => expect(socket.connected).toBe(true));
    expect(clock.pending()).toEqual([25_000]);
  });

  it("closes a silent socket when the page becomes visible, and not while hidden", async () => {
    socket = new RealtimeSocket({ address: service.address, connect: connectWs, token: async () => "good" });
    socket.start();
    await waitFor(() => expect(socket.connected).toBe(true));
    // Move time without running the keep-alive tick, as a sleeping computer does.
    const jump = clock.now() + 71_000;
    const now = vi.spyOn(clock, "now").mockImplementation(() => jump);
    visibility = "hidden";
    document.dispatchEvent(new Event("visibilitychange"));
    expect(socket.connected).toBe(true);
    visibility = "visible";
    document.dispatchEvent(new Event("visibilitychange"));
    expect(socket.connected).toBe(false);
    await waitFor(() => expect(service.connections[0]!.closed).toBe(true));
    now.mockRestore();
  });

  it("stops listening once stopped", async () => {
    socket = new RealtimeSocket({ address: service.address, connect: connectWs, token: async () => "good" });
    socket.start();
    await waitFor(() => expect(socket.connected).toBe(true));
    socket.stop();
    window.dispatchEvent(new Event("online"));
    document.dispatchEvent(new Event("visibilitychange"));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(service.connections).toHaveLength(1);
    expect(clock.pending()).toEqual([]);
  });
});
