// @vitest-environment node
// The board socket against the stand-in's board server: a service that takes the
// auth frame and then closes is retried on the growing schedule, never faster than
// the first wait; the wait starts again from 500 ms only after a "ready".
import { afterEach, beforeAll, beforeEach, describe, expect, inject, it, vi } from "vitest";
import { signInSeed } from "../../app/api/serviceHarness.js";
import { installManualClock, type ManualClock } from "../../app/api/testSupport.js";
import { connectWs } from "../../app/realtime/testSupport.js";
import { boardAddress } from "./address.js";
import { BoardConnection, FIRST_WAIT_MS } from "./connection.js";

const service = inject("service");
const waitFor = <T>(check: () => T) => vi.waitFor(check, { timeout: 20_000, interval: 20 });

async function control<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
  const answer = await fetch(service.controlOrigin + path, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!answer.ok) throw new Error(`${method} ${path}: ${answer.status} ${await answer.text()}`);
  return (await answer.json()) as T;
}

let token: string;
let boardId: string;
let clock: ManualClock & { restore(): void };
let connection: BoardConnection | null = null;

beforeAll(async () => {
  token = (await signInSeed(service, "mina")).idToken;
  const seed = await control<{ boards: { key: string; id: string }[] }>("GET", "/seed");
  boardId = seed.boards.find((b) => b.key === "studio/plan")!.id;
});

beforeEach(() => {
  clock = installManualClock();
});

afterEach(async () => {
  connection?.destroy();
  connection = null;
  clock.restore();
  await control("POST", "/boards/close-after-auth", { ms: 0 });
});

const sockets = () => control<{ sockets: unknown[] }>("GET", `/boards/sockets?board=${boardId}`).then((a) => a.sockets.length);

describe("the board socket against the stand-in", () => {
  it("backs off after every close that follows the auth frame, and starts again from 500 ms after a ready", async () => {
    await control("POST", "/boards/close-after-auth", { ms: 600_000 });
    connection = new BoardConnection(boardId, { address: boardAddress(boardId, service.apiOrigin), connect: connectWs, token: async () => token });
    const waits: number[] = [];
    for (let attempt = 0; attempt < 7; attempt++) {
      await waitFor(() => expect(clock.pending().length).toBe(1));
      const wait = clock.pending()[0]!;
      waits.push(wait);
      expect(connection.status).toBe("offline");
      if (attempt === 6) await control("POST", "/boards/close-after-auth", { ms: 0 });
      clock.advance(wait);
    }
    expect(waits).toEqual([500, 1_000, 2_000, 4_000, 8_000, 15_000, 15_000]);
    expect(Math.min(...waits)).toBeGreaterThanOrEqual(FIRST_WAIT_MS);

    await waitFor(() => expect(connection!.status).toBe("live"));
    expect(connection.canWrite).toBe(true);
    await waitFor(async () => expect(await sockets()).toBe(1));
    await control("POST", "/boards/close", { board: boardId });
    await waitFor(() => expect(clock.pending()).toEqual([500]));
  });
});
