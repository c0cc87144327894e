import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TELEGRAM_EVERY_MS, TELEGRAM_TIMES } from "../connections/connections.js";
import { repeatEvery } from "../polls.js";
import { desktopCheckout, type CheckoutDeps } from "./desktopCheckout.js";
import { creditsFromMilli, paymentCurrencyNote, readableModel } from "./format.js";
import { isChange, runningLow } from "./plans.js";
import { planConfirmed, RETURN_EVERY_MS, RETURN_TIMES, watchReturn } from "./returnWatch.js";

describe("formatters", () => {
  it.each([
    [2_500_000, "2,500"],
    [1_000, "1"],
    [250, "0.3"],
    [40, "0.0"],
    [999, "1.0"],
  ])("%d thousandths of a credit show as %s", (milli, text) => expect(creditsFromMilli(milli)).toBe(text));

  it.each([
    ["claude-3-5-sonnet-20241022", "Claude 3.5 Sonnet"],
    ["gpt-4o", "GPT 4o"],
    ["gemini-2-0-flash", "Gemini 2.0 Flash"],
    ["gpt-4-1-mini", "GPT 4.1 Mini"],
  ])("the model %s reads %s", (model, text) => expect(readableModel(model)).toBe(text));

  it("names the charged currency", () => {
    expect(paymentCurrencyNote("ZAR")).toBe("Paystack charges in South African rand, so your bank may show the amount converted.");
    expect(paymentCurrencyNote("EUR")).toBe("Paystack charges in EUR, so your bank may show the amount converted.");
  });
});

describe("plans", () => {
  const sub = (over: object = {}) => ({ plan: "basic" as const, status: "active", cancel_at_period_end: false, current_period_end: null, drop_date: null, ...over });
  it.each([
    ["a running Basic plan", sub(), true],
    ["a cancelling Basic plan", sub({ cancel_at_period_end: true }), false],
    ["a Basic plan past due", sub({ status: "past_due" }), false],
    ["no plan", null, false],
  ])("moving to Pro from %s is a change: %s", (_what, s, change) => expect(isChange("pro", s)).toBe(change));

  it.each([
    [{ monthly_left: 70, monthly_total: 500, topup_left: 0 }, true],
    [{ monthly_left: 70, monthly_total: 500, topup_left: 10 }, false],
    [{ monthly_left: 75, monthly_total: 500, topup_left: 0 }, false],
  ])("paid credits %o run low: %s", (credits, low) =>
    expect(runningLow({ credits: { ...credits, used_this_month: 0, resets_on: "" }, free: null })).toBe(low));

  it("confirms a plan only once it differs from the one before the payment", () => {
    expect(planConfirmed("basic", { plan: "basic" })).toBe(false);
    expect(planConfirmed("pro", { plan: "basic" })).toBe(true);
    expect(planConfirmed("free", null)).toBe(false);
    expect(planConfirmed("basic", null)).toBe(true);
  });
});

describe("the re-read loops", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] }));
  afterEach(() => vi.useRealTimers());

  it("reads again every 2 s, 16 times, and gives up at 32 s without ever confirming", async () => {
    const checks: number[] = [];
    const outcome: string[] = [];
    watchReturn({
      check: async () => (checks.push(Date.now()), false),
      onConfirmed: () => outcome.push("confirmed"),
      onGaveUp: () => outcome.push("gave up at " + Date.now()),
    });
    const start = Date.now();
    await vi.advanceTimersByTimeAsync(RETURN_EVERY_MS * RETURN_TIMES - 1);
    expect(checks).toHaveLength(15);
    expect(outcome).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks).toHaveLength(16);
    expect(outcome).toEqual(["gave up at " + (start + 32_000)]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(checks).toHaveLength(16);
  });

  it("stops at the first read that shows the payment, and says so once", async () => {
    let reads = 0;
    const outcome: string[] = [];
    watchReturn({ check: async () => ++reads === 3, onConfirmed: () => outcome.push("confirmed"), onGaveUp: () => outcome.push("gave up") });
    await vi.advanceTimersByTimeAsync(60_000);
    expect([reads, outcome]).toEqual([3, ["confirmed"]]);
  });

  it("keeps a failed read from ending the loop early", async () => {
    let reads = 0;
    const outcome: string[] = [];
    watchReturn({
      check: async () => {
        reads++;
        if (reads < 5) throw new Error("offline");
        return reads === 5;
      },
      onConfirmed: () => outcome.push("confirmed"),
      onGaveUp: () => outcome.push("gave up"),
    });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(outcome).toEqual(["confirmed"]);
  });

  it("waits for Telegram 100 times, 3 s apart: 5 minutes", async () => {
    let count = 0;
    let done = false;
    repeatEvery(TELEGRAM_EVERY_MS, TELEGRAM_TIMES, () => void count++, () => (done = true));
    await vi.advanceTimersByTimeAsync(299_999);
    expect([count, done]).toEqual([99, false]);
    await vi.advanceTimersByTimeAsync(1);
    expect([count, done]).toEqual([100, true]);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(count).toBe(100);
  });
});

describe("desktopCheckout", () => {
  function shell(uids: (string | null)[]) {
    let handler: ((p: { id: string; returned: boolean }) => void) | null = null;
    let opened: { id: string } | null = null;
    let stopped = false;
    const deps: CheckoutDeps = {
      shell: true,
      navigate: () => {
        throw new Error("the shell never leaves the page");
      },
      uid: () => (uids.length > 1 ? uids.shift()! : uids[0]!),
      open: async (args) => void (opened = args),
      onClosed: (h) => ((handler = h), () => (stopped = true)),
    };
    return { deps, emit: (p: { id: string; returned: boolean }) => handler?.(p), opened: () => opened, stopped: () => stopped };
  }

  it("in a browser leaves for the page and reports closed", async () => {
    const went: string[] = [];
    const result = await desktopCheckout("https://checkout.test/x", "ab12cd34", "credits", () => {}, {
      shell: false, navigate: (u) => went.push(u), uid: () => "u1", open: async () => {}, onClosed: () => () => {},
    });
    expect([result, went]).toEqual(["closed", ["https://checkout.test/x"]]);
  });

  it("in the shell takes only its own checkout's event, and stops listening", async () => {
    const s = shell(["u1"]);
    let opened = false;
    const result = desktopCheckout("https://checkout.test/x", "ab12cd34", "credits", () => (opened = true), s.deps);
    await vi.waitFor(() => expect(s.opened()).not.toBeNull());
    expect(opened).toBe(true);
    s.emit({ id: "someone-else", returned: true });
    s.emit({ id: s.opened()!.id, returned: false });
    s.emit({ id: s.opened()!.id, returned: true });
    expect(await result).toBe("closed");
    expect(s.stopped()).toBe(true);
  });

  it("reports returned, or account-changed when the tab's account changed meanwhile", async () => {
    const same = shell(["u1"]);
    const first = desktopCheckout("u", "p", "billing", () => {}, same.deps);
    await vi.waitFor(() => expect(same.opened()).not.toBeNull());
    same.emit({ id: same.opened()!.id, returned: true });
    expect(await first).toBe("returned");

    const changed = shell(["u1", "u2"]);
    const second = desktopCheckout("u", "p", "billing", () => {}, changed.deps);
    await vi.waitFor(() => expect(changed.opened()).not.toBeNull());
    changed.emit({ id: changed.opened()!.id, returned: true });
    expect(await second).toBe("account-changed");
  });

  it("throws the shell's refusal to open and stops listening", async () => {
    const s = shell(["u1"]);
    s.deps.open = async () => {
      throw "Unrecognised checkout provider";
    };
    await expect(desktopCheckout("u", "p", "credits", () => {}, s.deps)).rejects.toBe("Unrecognised checkout provider");
    expect(s.stopped()).toBe(true);
  });
});
