import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";

afterEach(cleanup);
import { ApiError } from "../app/api/index.js";
import { appChanges, APPS } from "./figures/AppsTab.js";
import { canBeChoice, providerId } from "./figures/CatalogueTab.js";
import { moneyFigures } from "./figures/MoneyTab.js";
import { activationShares } from "./figures/OverviewTab.js";
import { cacheShare } from "./figures/AiUsageTab.js";
import { bytes, dollarsFromCents, dollarsFromMicro, relative } from "./format.js";
import { changeError, ReasonDialog } from "./pieces.js";
import { workspaceShortId } from "./shortId.js";

describe("pasted workspace addresses", () => {
  it.each([
    ["/p/ab12cd34-name/home", "ab12cd34"],
    ["https://vorpin.io/p/ab12cd34-harbor-lights/tasks?view=board", "ab12cd34"],
    ["https://vorpin.io/p/AB12CD34", "ab12cd34"],
    ["ab12cd34", "ab12cd34"],
    ["https://vorpin.io/p/ab12cd34-name/", "ab12cd34"],
    ["ab12cd34-team", "ab12cd34"],
  ])("%s gives %s", (text, id) => expect(workspaceShortId(text)).toBe(id));
});

describe("staff formatters", () => {
  it("writes money, bytes and times as the console shows them", () => {
    expect([dollarsFromCents(1200), dollarsFromCents(1250)]).toEqual(["$12", "$12.50"]);
    expect([dollarsFromMicro(0), dollarsFromMicro(4200), dollarsFromMicro(1_234_567_890)]).toEqual(["$0", "$0.0042", "$1,234.57"]);
    expect([bytes(500), bytes(1536), bytes(20 * 1024 * 1024)]).toEqual(["500 B", "1.5 KB", "20 MB"]);
    const now = Date.parse("2026-12-16T12:00:00Z");
    expect([relative(null), relative("2026-12-16T11:59:30Z", now), relative("2026-12-16T11:00:00Z", now), relative("2026-12-14T12:00:00Z", now)])
      .toEqual(["never", "just now", "1h ago", "2d ago"]);
  });
});

describe("figures", () => {
  it("counts past-due subscriptions as paying and failing, canceled ones as neither", () => {
    const s = (status: string, plan: "basic" | "pro") => ({ short_id: "x", name: "x", customer_email: null, plan, status, cancel_at_period_end: false, current_period_end: null, created_at: "", updated_at: "" });
    expect(moneyFigures({ subscriptions: [s("active", "pro"), s("past_due", "basic"), s("canceled", "pro")], prices_cents: { basic: 1000, pro: 3500 } }))
      .toEqual({ paying: 2, revenue: 4500, failing: 1 });
  });
  it("says too early without teams old enough, and rounds halves upward", () => {
    expect(activationShares([{ week: "", new: 2, ready: 0, activated: 0, ready_two: 0, week_two: 0 }]).activatedShare).toBeNull();
    expect(activationShares([{ week: "", new: 8, ready: 8, activated: 5, ready_two: 2, week_two: 1 }])).toMatchObject({ activatedShare: 63, weekTwoShare: 50 });
    expect([cacheShare(0, 0), cacheShare(1, 8)]).toEqual([null, 13]);
  });
  it("names new providers and offers the default only for usable models", () => {
    expect(providerId("My Vendor 2!")).toBe("vendor-my-vendor-2");
    const p = { id: "x", name: "X", kind: "other" as const, base_url: null, enabled: true, key_set: false, last_four: null };
    const m = { provider: "x", id: "m", name: "M", tier: "mid" as const, in: 1, out: 2, cached: null, enabled: true };
    expect([canBeChoice(m, p), canBeChoice(m, { ...p, key_set: true }), canBeChoice({ ...m, enabled: false }, { ...p, key_set: true })]).toEqual([false, true, false]);
  });
});

describe("outside app saves", () => {
  const google = APPS.find((a) => a.name === "google")!.fields;
  it("sends only edited fields, keeps a secret emptied again, and clears it only when asked", () => {
    expect(appChanges(google, { client_secret: "s3cret" }, new Set())).toEqual({ client_secret: "s3cret" });
    expect(appChanges(google, { client_id: "", client_secret: "" }, new Set())).toEqual({ client_id: "" });
    expect(appChanges(google, { client_secret: "typed" }, new Set(["client_secret"]))).toEqual({ client_secret: null });
  });
});

describe("the reason dialog", () => {
  it("sends nothing without a reason, trims it, and stays open with the service's message", async () => {
    const sent: string[] = [];
    let fail = true;
    const closed: boolean[] = [];
    render(
      <ReasonDialog title="Suspend Mina?" confirm="Suspend" onClose={() => closed.push(true)} onConfirm={async (reason) => {
        sent.push(reason);
        if (fail) throw new Error(changeError(new ApiError(409, "conflict", "That account is closed.")));
      }} />,
    );
    const confirm = screen.getByRole("button", { name: "Suspend" }) as HTMLButtonElement;
    const field = screen.getByLabelText("Why (goes in the staff log)") as HTMLTextAreaElement;
    expect(field.maxLength).toBe(500);
    fireEvent.change(field, { target: { value: "   " } });
    expect(confirm.disabled).toBe(true);
    fireEvent.click(confirm);
    fireEvent.change(field, { target: { value: "  Spam run, ticket 42 " } });
    await act(async () => fireEvent.click(confirm));
    expect(sent).toEqual(["Spam run, ticket 42"]);
    expect((await screen.findByRole("alert")).textContent).toBe("That account is closed.");
    expect(closed).toEqual([]);
    fail = false;
    await act(async () => fireEvent.click(confirm));
    expect(closed).toEqual([true]);
    expect(changeError(new Error("boom"))).toBe("That did not work. Try again.");
  });
});
