// Plans and credits in Chromium against the stand-in: buying credits leaves for
// the provider's page and comes back to a balance that rises once; a payment
// the service never confirms says so after 16 re-reads; an upgrade to Basic.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { until } from "./browser";
import { saveScreen } from "./screens";
import { signedInPage } from "./workspaceSignIn";
import { browser, control, requests, shootSizes, stack, useSignInSuite } from "./signInSuite";

useSignInSuite();

const STUDIO = "/p/5eed0a01-harbor-lights-studio";

/** Every toast shown from now on, in order. */
async function recordToasts(page: Page): Promise<() => Promise<string[]>> {
  await page.evaluate(() => {
    const seen: string[] = ((window as unknown as { __toasts: string[] }).__toasts = []);
    new MutationObserver(() => {
      for (const el of document.querySelectorAll(".toast")) {
        const text = el.textContent ?? "";
        if (text && seen.at(-1) !== text) seen.push(text);
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  return () => page.evaluate(() => (window as unknown as { __toasts: string[] }).__toasts);
}

describe("buying credits", () => {
  it("pays on the provider's page, comes back and shows the new balance once", async () => {
    const { context, page } = await signedInPage(stack, browser, "olivia@vorpin.test", STUDIO + "/settings?tab=plan");
    try {
      await page.getByRole("heading", { name: "Team credits" }).waitFor({ timeout: 30_000 });
      await page.getByText("5,000 to use").waitFor();
      await shootSizes(page, "plan-and-credits");
      const buy = page.getByRole("button", { name: "Buy 5,000 credits for $10" });
      await buy.click();
      await page.waitForURL((url) => url.pathname.startsWith("/provider/checkout/"), { timeout: 30_000 });
      await page.getByRole("button", { name: "Pay $10.00" }).waitFor();
      // The stand-in's own checkout page: saved to look at, not the client's to check.
      await saveScreen(page, "provider-checkout", { audit: false });
      await page.getByRole("button", { name: "Pay $10.00" }).click();
      await page.waitForURL((url) => url.pathname === "/p/5eed0a01/settings", { timeout: 30_000 });
      const toasts = await recordToasts(page);
      await page.getByText("5,000 credits added. Thank you.").waitFor({ timeout: 30_000 });
      await page.getByText("10,000 to use").waitFor();
      await until("the key dropped", async () => !new URL(page.url()).searchParams.has("credits") || undefined);
      await page.waitForTimeout(4500);
      expect((await toasts()).filter((t) => t.includes("credits added"))).toHaveLength(1);
    } finally {
      await context.close();
    }
  });

  it("says the payment is not confirmed after 16 re-reads of a balance that never rises, and stops", async () => {
    await control("POST", "/billing/credit-mode", { mode: "refuse" });
    const { context, page } = await signedInPage(stack, browser, "olivia@vorpin.test", STUDIO + "/settings?tab=plan");
    try {
      await page.getByRole("button", { name: "Buy 5,000 credits for $10" }).click({ timeout: 30_000 });
      await page.getByRole("button", { name: "Pay $10.00" }).click({ timeout: 30_000 });
      await page.waitForURL((url) => url.searchParams.get("credits") === "done", { timeout: 30_000 });
      const back = Date.now();
      const before = (await requests("/api/v1/projects/5eed0a01/credits")).length;
      await page.getByText("Payment is not confirmed yet. Credits appear here after Paystack confirms payment. Please check before paying again.")
        .waitFor({ timeout: 60_000 });
      const waited = Date.now() - back;
      expect(waited).toBeGreaterThan(28_000);
      expect(await page.getByText("credits added").count()).toBe(0);
      await page.waitForTimeout(5000);
      const reads = (await requests("/api/v1/projects/5eed0a01/credits")).length - before;
      // 16 re-reads, each followed by the panel's own reload of what it shows.
      expect(reads).toBeGreaterThanOrEqual(16);
      expect(reads).toBeLessThanOrEqual(34);
      expect(new URL(page.url()).searchParams.has("credits")).toBe(false);
      expect(await page.getByText("5,000 to use").count()).toBe(1);
    } finally {
      await context.close();
    }
  }, 150_000);
});

describe("upgrading", () => {
  it("upgrades a Free workspace to Basic through the provider's page", async () => {
    const { context, page } = await signedInPage(stack, browser, "omar@vorpin.test", "/p/5eed0b02-open-garden/settings?tab=plan");
    try {
      await page.getByRole("heading", { name: "Plan: Free" }).waitFor({ timeout: 30_000 });
      await page.getByText(/^Free\. Up to 3 people\. \d+ on the team now\.$/).waitFor();
      await page.getByRole("link", { name: "Upgrade", exact: true }).click();
      await page.getByRole("heading", { name: "Upgrade Open Garden to Basic" }).waitFor({ timeout: 30_000 });
      await shootSizes(page, "upgrade-page");
      await page.getByRole("button", { name: "Pay $10 and upgrade" }).click();
      await page.getByRole("button", { name: "Pay $10.00" }).click({ timeout: 30_000 });
      await page.waitForURL((url) => url.pathname === "/p/5eed0b02/settings", { timeout: 30_000 });
      await page.getByText("You're on Basic. Thank you.").waitFor({ timeout: 30_000 });
      await page.getByRole("heading", { name: "Plan: Basic" }).waitFor();
      await page.getByRole("button", { name: "Cancel plan" }).waitFor();
      await shootSizes(page, "plan-basic");
    } finally {
      await context.close();
    }
  });
});
