import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AVAILABILITY_EVENT, startActivityPing, type ActivityPingOptions } from "./activityPing.js";
import { installFakeClock, type FakeClock } from "./testSupport.js";

let clock: FakeClock;
let visibility: DocumentVisibilityState;
let focused: boolean;
let stop: (() => void) | null;

beforeEach(() => {
  clock = installFakeClock();
  visibility = "visible";
  focused = true;
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });
  vi.spyOn(document, "hasFocus").mockImplementation(() => focused);
  stop = null;
});
afterEach(() => {
  stop?.();
  clock.restore();
  delete (document as { visibilityState?: unknown }).visibilityState;
});

/** A post whose answers the test gives out. */
function pings(options: Partial<ActivityPingOptions> = {}) {
  const waiting: Array<{ resolve: (answer: unknown) => void; reject: (error: unknown) => void }> = [];
  const post = vi.fn(
    (personId: string) =>
      new Promise<unknown>((resolve, reject) => {
        expect(personId).toBe("p1");
        waiting.push({ resolve, reject });
      }),
  );
  stop = startActivityPing({ personId: "p1", post, trusted: () => true, ...options });
  const settle = async (answer: unknown = {}) => {
    waiting.at(-1)!.resolve(answer);
    await Promise.resolve();
    await Promise.resolve();
  };
  const fail = async () => {
    waiting.at(-1)!.reject(new Error("offline"));
    await Promise.resolve();
    await Promise.resolve();
  };
  return { post, settle, fail };
}

const focus = () => window.dispatchEvent(new Event("focus"));
const press = () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }));

describe("activityPing", () => {
  it("pings at start, never while one runs, and not within 5 seconds of the last start", async () => {
    const { post, settle } = pings();
    expect(post).toHaveBeenCalledTimes(1);
    focus();
    expect(post).toHaveBeenCalledTimes(1);
    await settle();
    clock.advance(4_999);
    focus();
    expect(post).toHaveBeenCalledTimes(1);
    clock.advance(1);
    focus();
    expect(post).toHaveBeenCalledTimes(2);
  });

  it("lets a failed ping not hold the next one back", async () => {
    const { post, fail } = pings();
    await fail();
    focus();
    expect(post).toHaveBeenCalledTimes(2);
  });

  it("pings only while the page is visible and focused", async () => {
    focused = false;
    const { post, settle } = pings();
    expect(post).not.toHaveBeenCalled();
    visibility = "hidden";
    focused = true;
    document.dispatchEvent(new Event("visibilitychange"));
    expect(post).not.toHaveBeenCalled();
    visibility = "visible";
    document.dispatchEvent(new Event("visibilitychange"));
    expect(post).toHaveBeenCalledTimes(1);
    await settle();
  });

  it("pings on the first press after a quiet minute, and only for the person's own presses", async () => {
    let trusted = true;
    const { post, settle } = pings({ trusted: () => trusted });
    await settle();
    clock.advance(10_000);
    press();
    expect(post).toHaveBeenCalledTimes(2);
    await settle();
    clock.advance(59_999);
    press();
    expect(post).toHaveBeenCalledTimes(2);
    clock.advance(1);
    trusted = false;
    press();
    expect(post).toHaveBeenCalledTimes(2);
    trusted = true;
    window.dispatchEvent(new Event("pointerdown"));
    expect(post).toHaveBeenCalledTimes(3);
  });

  it("in the shell, pings on a window focus even within the pause", async () => {
    const { post, settle } = pings({ shell: true });
    focus();
    expect(post).toHaveBeenCalledTimes(1);
    await settle();
    focus();
    expect(post).toHaveBeenCalledTimes(2);
  });

  it("announces an answer that carries availability", async () => {
    const seen: unknown[] = [];
    const onAvailability = (event: Event) => seen.push((event as CustomEvent).detail);
    window.addEventListener(AVAILABILITY_EVENT, onAvailability);
    const { settle } = pings();
    await settle({ availability: { status: "available" } });
    window.removeEventListener(AVAILABILITY_EVENT, onAvailability);
    expect(seen).toEqual([{ status: "available" }]);
  });

  it("stops listening once stopped", () => {
    const { post } = pings();
    stop!();
    clock.advance(10_000);
    focus();
    press();
    expect(post).toHaveBeenCalledTimes(1);
  });
});
