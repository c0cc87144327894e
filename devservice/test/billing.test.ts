import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { api, control, signInAll, startTestService } from "./helpers.js";
import { SocketClient } from "./realtimeClient.js";

let service: DevService;
let tokens: Map<string, string>;
beforeAll(async () => {
  service = await startTestService({ allowedOrigins: ["http://web.test"] });
  tokens = await signInAll(service);
});
afterAll(() => service?.stop());
beforeEach(async () => {
  await control(service, "POST", "/billing/credit-mode", { mode: "now" });
  await control(service, "POST", "/billing/payments", { enabled: true, charged_in: null });
});

const as = (who: string) => tokens.get(who)!;
const get = (path: string, who: string) => api(service, path, { token: as(who) });
const post = (path: string, who: string, body: unknown = {}, headers: Record<string, string> = {}) =>
  api(service, path, { method: "POST", token: as(who), body, headers });

/** Follows the provider's page as a browser would: the form's POST, then its 303. */
async function pay(url: string, action: "pay" | "cancel" = "pay") {
  const page = await fetch(url);
  expect(page.status).toBe(200);
  const html = await page.text();
  expect(html).not.toContain("<script");
  const answer = await fetch(url + "/" + action, { method: "POST", redirect: "manual", body: "", headers: { "Content-Type": "application/x-www-form-urlencoded" } });
  expect(answer.status).toBe(303);
  return { html, location: answer.headers.get("location")! };
}

describe("buying credits", () => {
  it("credits the workspace once after the provider's page is paid and returns to the page that started", async () => {
    const before = (await get("/projects/5eed0a01/credits", "olivia")).body;
    expect(before.topup).toMatchObject({ can_buy: true, credits: 5000, price_cents: 1000 });
    const started = await post("/projects/5eed0a01/credits/topup", "olivia", undefined, { Origin: "http://web.test" });
    expect(started.status).toBe(200);
    const { html, location } = await pay(started.body.url);
    expect(html).toContain("Pay $10.00");
    expect(location).toBe("http://web.test/p/5eed0a01/settings?credits=done");
    const after = (await get("/projects/5eed0a01/credits", "olivia")).body;
    expect(after.credits.topup_left - before.credits.topup_left).toBe(5000);
    // Paying the same checkout again changes nothing.
    await pay(started.body.url);
    expect((await get("/projects/5eed0a01/credits", "olivia")).body.credits.topup_left).toBe(after.credits.topup_left);
  });

  it("returns to the web app host over https for a caller without a web origin, as the shell recognises it", async () => {
    const started = await post("/projects/5eed0a01/credits/topup", "olivia");
    const { location } = await pay(started.body.url, "cancel");
    expect(location).toBe("https://127.0.0.1/p/5eed0a01/settings?credits=cancelled");
  });

  it("credits later, or never, as the control says, and tells the workspace on the socket", async () => {
    const socket = await SocketClient.ready(service, as("cass"));
    try {
      await control(service, "POST", "/billing/credit-mode", { mode: "delay", delay_ms: 300 });
      const before = (await get("/projects/5eed0a01/credits", "olivia")).body.credits.topup_left;
      await pay((await post("/projects/5eed0a01/credits/topup", "olivia")).body.url);
      expect((await get("/projects/5eed0a01/credits", "olivia")).body.credits.topup_left).toBe(before);
      await socket.next("agents.changed");
      expect((await get("/projects/5eed0a01/credits", "olivia")).body.credits.topup_left).toBe(before + 5000);

      await control(service, "POST", "/billing/credit-mode", { mode: "refuse" });
      const started = await post("/projects/5eed0a01/credits/topup", "olivia");
      await pay(started.body.url);
      // Refused as it was paid: a credit that came later anyway (as the delay mode's, 300 ms
      // on) would be in by now.
      await new Promise((r) => setTimeout(r, 400));
      expect((await get("/projects/5eed0a01/credits", "olivia")).body.credits.topup_left).toBe(before + 5000);
      const sessions = (await control(service, "GET", "/billing/sessions?workspace=studio")).body.sessions as { status: string }[];
      expect(sessions.at(-1)!.status).toBe("refused");
    } finally {
      socket.close();
    }
  });

  it.each([
    ["a member who is not the owner", "cass", 403],
    ["someone outside the workspace", "omar", 404],
  ])("refuses %s", async (_what, who, status) => {
    expect((await post("/projects/5eed0a01/credits/topup", who)).status).toBe(status);
  });

  it("refuses every checkout while payments are off, and says so in the answers", async () => {
    await control(service, "POST", "/billing/payments", { enabled: false, charged_in: "ZAR" });
    expect((await get("/projects/5eed0a01/credits", "olivia")).body.topup).toMatchObject({ can_buy: false, charged_in: "ZAR" });
    expect((await get("/projects/5eed0a01/billing", "olivia")).body.payments_enabled).toBe(false);
    expect((await post("/projects/5eed0a01/credits/topup", "olivia")).status).toBe(409);
  });
});

describe("plans", () => {
  it("upgrades a Free workspace after payment, moves Basic to Pro by a quote, and cancels at the period's end", async () => {
    const state = (await get("/projects/5eed0b02/billing", "omar")).body;
    expect(state).toMatchObject({ plan: "free", is_owner: true, payments_enabled: true, subscription: null, enterprise: null });
    expect((await get("/projects/5eed0b02/billing", "mina")).body.is_owner).toBe(false);
    expect((await post("/projects/5eed0b02/billing/checkout", "mina", { plan: "basic" })).status).toBe(403);

    const checkout = await post("/projects/5eed0b02/billing/checkout", "omar", { plan: "basic" });
    expect(checkout.body.subscription_id).toMatch(/^[0-9a-f-]{36}$/);
    // Not yet paid: no conversion to measure.
    expect((await post("/projects/5eed0b02/billing/conversion", "omar", { subscription_id: checkout.body.subscription_id })).status).toBe(409);
    expect((await pay(checkout.body.url)).location).toBe("https://127.0.0.1/p/5eed0b02/settings?billing=done");
    const basic = (await get("/projects/5eed0b02/billing", "omar")).body;
    expect(basic).toMatchObject({ plan: "basic", price_cents: 1000, team_limit: 5, subscription: { plan: "basic", status: "active", cancel_at_period_end: false } });
    const conversion = await post("/projects/5eed0b02/billing/conversion", "omar", { subscription_id: checkout.body.subscription_id });
    expect(conversion.body.conversion.transaction_id).toMatch(/^[0-9a-f]{64}$/);

    const quote = (await get("/projects/5eed0b02/billing/change", "omar")).body;
    expect(quote.monthly_usd_cents).toBe(3500);
    expect(quote.now_usd_cents).toBeGreaterThan(2400);
    expect(quote.now_usd_cents).toBeLessThanOrEqual(2500);
    await pay((await post("/projects/5eed0b02/billing/change", "omar")).body.url);
    expect((await get("/projects/5eed0b02/billing", "omar")).body.plan).toBe("pro");

    expect((await post("/projects/5eed0b02/billing/cancel", "omar")).status).toBe(204);
    const cancelling = (await get("/projects/5eed0b02/billing", "omar")).body;
    expect(cancelling.subscription.cancel_at_period_end).toBe(true);
    // A cancelling plan is no longer changed by a quote.
    expect((await get("/projects/5eed0b02/billing/change", "omar")).status).toBe(409);
    await control(service, "POST", "/clock", { advance_ms: 31 * 86_400_000 });
    try {
      expect((await get("/projects/5eed0b02/billing", "omar")).body).toMatchObject({ plan: "free", subscription: null });
    } finally {
      await control(service, "DELETE", "/clock");
    }
  });

  it("keeps business details of at most 250 characters each, for the owner only", async () => {
    const details = { business_name: "Garden Co", vat_number: "4012345678", billing_email: "books@garden.test", country: "South Africa" };
    expect((await post("/projects/5eed0b02/billing/details", "omar", details)).status).toBe(200);
    expect((await get("/projects/5eed0b02/billing/details", "omar")).body).toMatchObject({ ...details, city: "" });
    expect((await post("/projects/5eed0b02/billing/details", "omar", { city: "x".repeat(251) })).status).toBe(400);
    expect((await get("/projects/5eed0b02/billing/details", "mina")).status).toBe(403);
  });
});

describe("credit usage", () => {
  it("sums the last 30 days by day, this month by kind and agent, and lists the latest charges", async () => {
    const now = new Date().toISOString();
    await control(service, "POST", "/billing/usage", {
      workspace: "studio",
      entries: [
        { kind: "thinking", credits_milli: 2_500_000, model: "gpt-4o-2024-08-06", at: now },
        { kind: "pictures", credits_milli: 250, what: "picture", at: now },
      ],
    });
    const usage = (await get("/projects/5eed0a01/credits/usage", "olivia")).body;
    expect(usage.days).toHaveLength(30);
    expect(usage.days.at(-1)).toEqual({ day: now.slice(0, 10), credits: 2500 });
    expect(usage.by_kind).toEqual(expect.arrayContaining([{ kind: "thinking", credits: 2500, times: 1 }]));
    expect(usage.recent.map((r: { credits_milli: number }) => r.credits_milli)).toEqual(expect.arrayContaining([2_500_000, 250]));
    expect((await get("/projects/5eed0a01/credits/usage", "mina")).status).toBe(403);
  });
});
