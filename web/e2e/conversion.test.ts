// A new subscription measured through the public site's frame, in Chromium against
// the built client on its real hosts: the web app adds the hidden frame from the
// public host after the upgrade's payment, and the frame declines without the
// visitor's advertising consent or sends one conversion through the stand-in's
// tag (on loopback) with it.
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { until } from "./browser";
import { SCREEN_SIZES, saveScreen } from "./screens";
import type { SignInStack } from "./signinStack";
import { signInByMail } from "./signinStack";
import { APEX, APEX_ORIGIN, APP_ORIGIN, buildSettings, startSiteStack, watchErrors, type SiteStack } from "./siteStack";

let stack: SiteStack;
const settings = buildSettings();
const ADS_ID = settings.VITE_ADS_ID!;
const LABEL = settings.VITE_ADS_CONVERSION_LABEL!;
const GARDEN = "/p/5eed0b02-open-garden";

beforeAll(async () => {
  stack = await startSiteStack({ crossSiteStorage: true });
}, 900_000);
afterAll(async () => {
  await stack?.stop();
});
beforeEach(async () => {
  await stack.control("POST", "/reset");
});

interface Result {
  type: string;
  transaction_id: string;
  status: string;
}
interface Logged {
  path: string;
  query: Record<string, string>;
}

/**
 * A fresh profile that notes, on the web app's pages, every answer of the frame.
 * `consent` puts the visitor's choice where the frame reads it. The stand-in's web
 * app (loopback) is another site than the public host, so the frame's storage is
 * its partition under the app (the stack's browser lets such frames have storage
 * at all); a deployment's app, on a host of the public site's domain, is the same
 * site and its frame reads the site's own storage, where the banner saved it.
 */
async function measuringContext(consent: boolean): Promise<BrowserContext> {
  const context = await stack.browser.newContext({ viewport: { width: 1280, height: 840 } });
  await context.addInitScript(
    ({ app, site, consent }) => {
      if (location.origin === app) {
        const results: unknown[] = ((window as unknown as { __results: unknown[] }).__results = []);
        window.addEventListener("message", (e) => {
          if (e.origin === site && (e.data as { type?: unknown } | null)?.type === "vorpin:subscription-result") results.push(e.data);
        });
      } else if (consent && location.origin === site && window.top !== window) {
        const choice = { version: 1, attribution: true, analytics: false, advertising: true, at: Date.now() - 60_000 };
        localStorage.setItem("vorpin.cookie-choice", JSON.stringify(choice));
      }
    },
    { app: APP_ORIGIN, site: APEX_ORIGIN, consent },
  );
  return context;
}

/** Signs the owner of the Free workspace in and upgrades it to Basic on the provider's page. */
async function subscribe(page: Page): Promise<void> {
  const signIn = { webOrigin: APP_ORIGIN, service: stack.service, stop: async () => {} } satisfies SignInStack;
  await signInByMail(page, signIn, "omar@vorpin.test", { next: GARDEN + "/upgrade?plan=basic" });
  await page.getByRole("button", { name: "Pay $10 and upgrade" }).click({ timeout: 60_000 });
  await page.getByRole("button", { name: "Pay $10.00" }).click({ timeout: 30_000 });
  await page.waitForURL((url) => url.origin === APP_ORIGIN && url.pathname === "/p/5eed0b02/settings", { timeout: 30_000 });
}

const results = (page: Page) => page.evaluate(() => (window as unknown as { __results: Result[] }).__results);
const waiting = (page: Page) =>
  page.evaluate(() => Object.keys(sessionStorage).filter((k) => k.startsWith("vorpin.subscribe:")));
const frames = (page: Page) => page.locator('iframe[title="Subscription measurement"]').count();
const hits = async () =>
  (await stack.control<{ requests: Logged[] }>("GET", "/requests?path=" + encodeURIComponent("/outside/gtag/collect"))).requests;
const tagLoads = async () =>
  (await stack.control<{ requests: Logged[] }>("GET", "/requests?path=" + encodeURIComponent("/outside/gtag/js"))).requests;
const framePageLoads = async () =>
  (await stack.control<{ requests: { host: string; path: string }[] }>("GET", "/site/requests")).requests.filter(
    (r) => r.host.split(":")[0] === APEX && r.path.startsWith("/subscription-conversion"),
  );

/** Waits for the frame's answer, then for the web app to drop the record and the frame. */
async function answered(page: Page): Promise<Result> {
  const [result] = await until("the frame's answer", async () => ((await results(page)).length > 0 ? results(page) : undefined), 90_000);
  await until("the measured subscription dropped", async () => ((await waiting(page)).length === 0 && (await frames(page)) === 0) || undefined);
  return result!;
}

describe("measuring a new subscription through the public site's frame", () => {
  it("declines without the visitor's advertising consent and loads no tag", async () => {
    const context = await measuringContext(false);
    try {
      const page = await context.newPage();
      const errors = watchErrors(page);
      await subscribe(page);
      const result = await answered(page);
      expect(result).toEqual({ type: "vorpin:subscription-result", transaction_id: expect.stringMatching(/^[0-9a-f]{64}$/), status: "declined" });
      expect((await framePageLoads()).map((r) => r.path).sort()).toEqual(["/subscription-conversion.html", "/subscription-conversion.js"]);
      expect(await tagLoads()).toEqual([]);
      expect(await hits()).toEqual([]);
      expect(await results(page)).toHaveLength(1);
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  }, 240_000);

  it("with advertising consent sends exactly one conversion through the ads tag and answers queued", async () => {
    const context = await measuringContext(true);
    try {
      const page = await context.newPage();
      const errors = watchErrors(page);
      await subscribe(page);
      const result = await answered(page);
      expect(result.status).toBe("queued");
      expect(result.transaction_id).toMatch(/^[0-9a-f]{64}$/);
      expect((await tagLoads()).map((r) => r.query)).toEqual([{ id: ADS_ID }]);
      expect((await hits()).map((r) => r.query)).toEqual([
        { tid: ADS_ID, en: "conversion", send_to: ADS_ID + "/" + LABEL, transaction_id: result.transaction_id },
      ]);
      await page.getByRole("heading", { name: "Plan: Basic" }).waitFor({ timeout: 30_000 });
      for (const size of SCREEN_SIZES) {
        await page.setViewportSize(size);
        await saveScreen(page, "plan-after-measured-subscription");
      }
      expect(await results(page)).toHaveLength(1);
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  }, 240_000);
});
