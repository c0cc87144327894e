import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installManualClock } from "../../app/api/testSupport.js";

const posts: { path: string; body: unknown; options?: RequestInit }[] = [];
vi.mock("../../app/api/index.js", async (original) => ({
  ...(await original<typeof import("../../app/api/index.js")>()),
  apiPost: (path: string, body: unknown, options?: RequestInit) => {
    posts.push({ path, body, options });
    return Promise.resolve(undefined);
  },
}));

const { ApiError } = await import("../../app/api/index.js");
const { CallStarter, TOO_LONG, COULD_NOT_START, checkAttempt } = await import("./callStart.js");
type Attempt = import("./callStart.js").CallAttempt;

let clock: ReturnType<typeof installManualClock>;
beforeEach(() => {
  clock = installManualClock();
  posts.length = 0;
});
afterEach(() => clock.restore());

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("a call attempt", () => {
  it("times out after 15 seconds: the attempt is aborted, cancelled on the service once with its id and expiry, and the strip says why", async () => {
    const starter = new CallStarter();
    let seen: Attempt | null = null;
    const done = vi.fn();
    void starter.run("c1", false, (a) => {
      seen = a;
      return new Promise(() => undefined);
    }, done);
    expect(starter.getSnapshot()).toEqual({ voice: false, failure: null });
    clock.advance(14_999);
    expect(posts).toHaveLength(0);
    clock.advance(1);
    expect(seen!.signal.aborted).toBe(true);
    expect(posts).toEqual([{
      path: "/conversations/c1/call/cancel",
      body: { attempt_id: seen!.id, expires_at: new Date(seen!.expiresAt).toISOString() },
      options: { keepalive: true },
    }]);
    expect(starter.getSnapshot()).toEqual({ voice: null, failure: { voice: false, message: TOO_LONG } });
    expect(done).not.toHaveBeenCalled();
  });

  it("treats an answer that came after the expiry as a time-out", async () => {
    const starter = new CallStarter();
    let answer!: (v: string) => void;
    const done = vi.fn();
    const run = starter.run("c1", true, () => new Promise<string>((r) => (answer = r)), done);
    // The clock jumps past the expiry before the timer fires (a sleeping machine).
    const timerless = clock.now() + 16_000;
    vi.spyOn(clock, "now").mockImplementation(() => timerless);
    answer("/p/x/meetings/m");
    await run;
    expect(done).not.toHaveBeenCalled();
    expect(starter.getSnapshot().failure?.message).toBe(TOO_LONG);
    expect(posts.map((p) => p.path)).toEqual(["/conversations/c1/call/cancel"]);
  });

  it("runs one attempt at a time and hands the result on", async () => {
    const starter = new CallStarter();
    const done = vi.fn();
    const second = vi.fn();
    const run = starter.run("c1", true, async () => "/p/x/meetings/m", done);
    void starter.run("c1", false, second, vi.fn());
    await run;
    expect(second).not.toHaveBeenCalled();
    expect(done).toHaveBeenCalledExactlyOnceWith("/p/x/meetings/m");
    expect(starter.getSnapshot()).toEqual({ voice: null, failure: null });
    expect(posts).toHaveLength(0);
    expect(clock.pending()).toEqual([]);
  });

  it.each([
    ["the service's message", new ApiError(403, "forbidden", "You can read this chat. Viewers cannot write in it."), "You can read this chat. Viewers cannot write in it."],
    ["the fallback for anything else", new TypeError("boom"), COULD_NOT_START],
  ])("a failure shows %s and cancels the attempt", async (_, error, message) => {
    const starter = new CallStarter();
    await starter.run("c1", true, () => Promise.reject(error), vi.fn());
    expect(starter.getSnapshot().failure).toEqual({ voice: true, message });
    expect(posts).toHaveLength(1);
  });

  it("cancelling sends one cancel and leaves no failure; a cancelled attempt fails as an abort", async () => {
    const starter = new CallStarter();
    let seen: Attempt | null = null;
    void starter.run("c1", true, (a) => {
      seen = a;
      return new Promise(() => undefined);
    }, vi.fn());
    starter.cancel();
    starter.cancel();
    await settle();
    expect(posts).toHaveLength(1);
    expect(starter.getSnapshot()).toEqual({ voice: null, failure: null });
    expect(() => checkAttempt(seen!)).toThrow("Call cancelled");
  });
});
