// The public site's host rules and consent on real host names: the built client on
// the apex and "www" hosts over https and on the web app origin, with the stand-in's
// empty tag script, whose calls stay in the page's dataLayer.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { until } from "./browser";
import { saveScreen } from "./screens";
import { APEX, APEX_ORIGIN, APP_ORIGIN, buildSettings, dataLayer, freshPage, pageShown, startSiteStack, watchErrors, WWW_ORIGIN, type SiteStack } from "./siteStack";

let stack: SiteStack;
const settings = buildSettings();
const ANALYTICS_ID = settings.VITE_ANALYTICS_ID!;
const ADS_ID = settings.VITE_ADS_ID!;

beforeAll(async () => {
  stack = await startSiteStack();
  await stack.control("POST", "/site/releases", { variant: "valid" });
}, 900_000);
afterAll(async () => {
  await stack?.stop();
});

interface Logged {
  path: string;
  query: Record<string, string>;
}
const tagRequests = async (id: string) =>
  (await stack.control<{ requests: Logged[] }>("GET", "/requests?path=" + encodeURIComponent("/outside/gtag/js"))).requests.filter((r) => r.query.id === id);

const choice = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem("vorpin.cookie-choice") ?? "null"));
const scripts = (page: Page) =>
  page.evaluate(() => ({
    analytics: document.querySelectorAll("#vorpin-marketing-analytics").length,
    ads: document.querySelectorAll("#vorpin-google-ads").length,
  }));
const pageViews = async (page: Page) => (await dataLayer(page)).filter((e) => e[0] === "event" && e[1] === "page_view");

describe("host rules", () => {
  it.each([APEX_ORIGIN, WWW_ORIGIN])("shows the marketing home at / on %s", async (origin) => {
    const { context, page } = await freshPage(stack);
    try {
      await page.goto(origin + "/");
      await pageShown(page, "More together.");
      expect(page.url()).toBe(origin + "/");
      expect(await page.getByRole("region", { name: "Interactive Vorpin product preview" }).isVisible()).toBe(true);
    } finally {
      await context.close();
    }
  });

  it.each([
    ["/p/ab12cd34/chat?x=1#top", "/p/ab12cd34/chat?x=1#top"],
    ["/pricing/deeper", "/pricing/deeper"],
    ["/signin?next=%2Fnew", "/signin?next=%2Fnew"],
  ])("sends %s on a public host to the web app origin without a history entry", async (path, there) => {
    const { context, page } = await freshPage(stack);
    try {
      await page.goto(APEX_ORIGIN + "/");
      await pageShown(page);
      const entries = await page.evaluate(() => history.length);
      await page.goto(APEX_ORIGIN + path);
      await page.waitForURL(APP_ORIGIN + there, { timeout: 60_000 });
      // The redirect replaced the public host's entry instead of adding one.
      expect(await page.evaluate(() => history.length)).toBe(entries + 1);
    } finally {
      await context.close();
    }
  });

  it("keeps a public page with a trailing slash, and an app path on the web app origin", async () => {
    const { context, page } = await freshPage(stack);
    try {
      await page.goto(APEX_ORIGIN + "/pricing/");
      await pageShown(page, "One price for the whole team.");
      expect(page.url()).toBe(APEX_ORIGIN + "/pricing/");
      await page.goto(APP_ORIGIN + "/tasks");
      await page.waitForURL(APP_ORIGIN + "/signin", { timeout: 60_000 });
    } finally {
      await context.close();
    }
  });

  it("leads the header's links into the app on the web app origin, and moves between public pages in place", async () => {
    const { context, page } = await freshPage(stack);
    try {
      await page.goto(APEX_ORIGIN + "/pricing");
      await pageShown(page, "One price for the whole team.");
      const header = page.getByRole("banner");
      expect(await header.getByRole("link", { name: "Sign in" }).getAttribute("href")).toBe(APP_ORIGIN + "/signin");
      expect(await header.getByRole("link", { name: "Start a workspace" }).getAttribute("href")).toBe(APP_ORIGIN + "/signin?next=%2Fnew");
      await page.evaluate(() => ((window as unknown as { stayed: boolean }).stayed = true));
      await header.getByRole("link", { name: "Downloads" }).click();
      await pageShown(page, "Vorpin, wherever you work.");
      expect(await page.evaluate(() => (window as unknown as { stayed?: boolean }).stayed)).toBe(true);
      expect(await header.getByRole("link", { name: "Downloads" }).getAttribute("aria-current")).toBe("page");
      await page.getByRole("contentinfo").getByRole("link", { name: "Open Vorpin" }).click();
      await page.waitForURL(APP_ORIGIN + "/signin", { timeout: 60_000 });
    } finally {
      await context.close();
    }
  });

  it("opens the same links from the menu on a phone, which closes on Escape and on a move", async () => {
    const { context, page } = await freshPage(stack, { width: 390, height: 844 });
    try {
      await page.goto(APEX_ORIGIN + "/");
      await pageShown(page);
      await page.getByRole("button", { name: "Essential only" }).click();
      await page.getByRole("button", { name: "Menu" }).click();
      const menu = page.getByRole("navigation", { name: "Site menu" });
      await menu.waitFor();
      await saveScreen(page, "site-home-menu");
      await page.keyboard.press("Escape");
      await menu.waitFor({ state: "detached" });
      await page.getByRole("button", { name: "Menu" }).click();
      await menu.getByRole("link", { name: "Contact" }).click();
      await pageShown(page, "Let’s start a conversation.");
      await menu.waitFor({ state: "detached" });
    } finally {
      await context.close();
    }
  });
});

describe("consent and measurement on the public site", () => {
  it("starts with every permission denied: the ads tag loads, no analytics tag, no page view", async () => {
    const { context, page } = await freshPage(stack);
    try {
      const errors = watchErrors(page);
      await page.goto(APEX_ORIGIN + "/?utm_source=news&utm_medium=e%3Cmail&utm_campaign=spring");
      await pageShown(page, "More together.");
      const layer = await dataLayer(page);
      expect(layer[0]).toEqual(["consent", "default", { analytics_storage: "denied", ad_storage: "denied", ad_user_data: "denied", ad_personalization: "denied" }]);
      const set = layer.find((e) => e[0] === "set") as [string, Record<string, unknown>];
      // A campaign value with other characters is dropped.
      expect(set[1]).toMatchObject({ send_page_view: false, page_location: APEX_ORIGIN + "/?utm_source=news&utm_campaign=spring", page_title: "Vorpin" });
      expect(await scripts(page)).toEqual({ analytics: 0, ads: 1 });
      expect(await pageViews(page)).toEqual([]);
      expect(await page.evaluate((id) => (window as unknown as Record<string, unknown>)["ga-disable-" + id], ANALYTICS_ID)).toBe(true);
      expect(await page.getByRole("region", { name: "Cookie choices" }).textContent()).toContain("Google Ads loads with cookie consent denied");
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it("stores both tags' consent for \"Allow optional storage\" on a public host and sends the update before the page view", async () => {
    const { context, page } = await freshPage(stack);
    try {
      await page.goto(APEX_ORIGIN + "/pricing");
      await pageShown(page);
      await page.getByRole("button", { name: "Allow optional storage" }).click();
      await page.getByRole("status").filter({ hasText: "Cookie choices saved." }).waitFor();
      expect(await choice(page)).toMatchObject({ version: 1, attribution: true, analytics: true, advertising: true, at: expect.any(Number) });
      await until("the analytics tag", async () => (await scripts(page)).analytics === 1);
      const layer = await dataLayer(page);
      const update = layer.findIndex((e) => e[0] === "consent" && e[1] === "update" && (e[2] as Record<string, string>).analytics_storage === "granted");
      const view = layer.findIndex((e) => e[0] === "event" && e[1] === "page_view");
      expect(update).toBeGreaterThan(0);
      expect(view).toBeGreaterThan(update);
      expect(layer[update]![2]).toEqual({ analytics_storage: "granted", ad_storage: "granted", ad_user_data: "granted", ad_personalization: "denied" });
    } finally {
      await context.close();
    }
  });

  it("adds no measurement script for \"Allow optional storage\" on the web app origin, where it keeps analytics and advertising off", async () => {
    const { context, page } = await freshPage(stack);
    try {
      const errors = watchErrors(page);
      const before = (await tagRequests(ANALYTICS_ID)).length + (await tagRequests(ADS_ID)).length;
      await page.goto(APP_ORIGIN + "/pricing");
      await pageShown(page, "One price for the whole team.");
      const banner = page.getByRole("region", { name: "Cookie choices" });
      expect(await banner.textContent()).toContain("Google measurement runs only on our public marketing website, with separate consent.");
      await banner.getByRole("button", { name: "Allow optional storage" }).click();
      await page.getByRole("status").filter({ hasText: "Cookie choices saved." }).waitFor();
      const stored = await choice(page);
      expect(stored).toEqual({ version: 1, attribution: true, analytics: false, advertising: false, at: expect.any(Number) });
      expect(stored.at).toBeLessThanOrEqual(Date.now());
      await page.getByRole("link", { name: "Downloads" }).first().click();
      await pageShown(page, "Vorpin, wherever you work.");
      expect(await scripts(page)).toEqual({ analytics: 0, ads: 0 });
      expect(await page.evaluate(() => "dataLayer" in window)).toBe(false);
      expect((await tagRequests(ANALYTICS_ID)).length + (await tagRequests(ADS_ID)).length).toBe(before);
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it("loads the analytics tag once when analytics is allowed later, with the update before the first page view, and one view per page", async () => {
    const { context, page } = await freshPage(stack);
    try {
      const before = (await tagRequests(ANALYTICS_ID)).length;
      await page.goto(APEX_ORIGIN + "/");
      await pageShown(page, "More together.");
      await page.getByRole("button", { name: "Essential only" }).click();
      expect(await choice(page)).toMatchObject({ version: 1, attribution: false, analytics: false, advertising: false });
      await page.getByRole("contentinfo").getByRole("button", { name: "Cookie settings" }).click();
      const dialog = page.getByRole("dialog", { name: "Cookie & storage choices" });
      await dialog.waitFor();
      await saveScreen(page, "site-cookie-dialog");
      await dialog.getByRole("checkbox", { name: /Marketing analytics/ }).check();
      await dialog.getByRole("button", { name: "Save my choices" }).click();
      await dialog.waitFor({ state: "hidden" });
      expect(await choice(page)).toMatchObject({ attribution: false, analytics: true, advertising: false });
      await until("the analytics tag's request", async () => (await tagRequests(ANALYTICS_ID)).length === before + 1);

      const layer = await dataLayer(page);
      const update = layer.findIndex((e) => e[0] === "consent" && e[1] === "update" && (e[2] as Record<string, string>).analytics_storage === "granted");
      const firstView = layer.findIndex((e) => e[0] === "event" && e[1] === "page_view");
      expect(update).toBeGreaterThan(0);
      expect(firstView).toBeGreaterThan(update);
      expect(layer[update]![2]).toEqual({ analytics_storage: "granted", ad_storage: "denied", ad_user_data: "denied", ad_personalization: "denied" });
      const config = layer.find((e) => e[0] === "config") as [string, string, Record<string, unknown>];
      expect(config.slice(0, 2)).toEqual(["config", ANALYTICS_ID]);
      expect(config[2]).toMatchObject({ send_page_view: false, cookie_domain: "none", cookie_expires: 15_552_000, cookie_flags: "SameSite=Lax;Secure", allow_google_signals: false });

      // Moving on sends one view per page; coming back to the same page twice sends one.
      await page.getByRole("banner").getByRole("link", { name: "Pricing" }).click();
      await pageShown(page, "One price for the whole team.");
      await page.getByRole("banner").getByRole("link", { name: "Pricing" }).click();
      await until("the pricing page view", async () => (await pageViews(page)).length === 2);
      const views = (await pageViews(page)).map((e) => (e[2] as Record<string, string>).page_location);
      expect(views).toEqual([APEX_ORIGIN + "/", APEX_ORIGIN + "/pricing"]);
      expect(await scripts(page)).toEqual({ analytics: 1, ads: 1 });
      expect((await tagRequests(ANALYTICS_ID)).length).toBe(before + 1);
    } finally {
      await context.close();
    }
  });

  it("removes the tags' cookies in every domain form when consent is withdrawn, and keeps the ads tag denied", async () => {
    const { context, page } = await freshPage(stack);
    try {
      await page.goto(APEX_ORIGIN + "/cookies");
      await pageShown(page);
      await page.getByRole("button", { name: "Allow optional storage" }).click();
      await until("the analytics tag", async () => (await scripts(page)).analytics === 1);
      await page.evaluate((apex) => {
        const base = "; Path=/; SameSite=Lax; Secure; Max-Age=3600";
        document.cookie = "_ga=GA1.1.1" + base;
        document.cookie = "_ga_ABC=GS1.1" + base + "; Domain=." + apex;
        document.cookie = "_gcl_au=1.1" + base + "; Domain=" + apex;
        document.cookie = "vorpin_keep=1" + base;
      }, APEX);
      expect(await page.evaluate(() => document.cookie)).toContain("_ga_ABC");
      await page.getByRole("button", { name: "Change cookie choices" }).click();
      const dialog = page.getByRole("dialog", { name: "Cookie & storage choices" });
      await dialog.getByRole("button", { name: "Essential only" }).click();
      await dialog.waitFor({ state: "hidden" });
      // The next route change cleans up as well, whatever this one left.
      await page.getByRole("banner").getByRole("link", { name: "Pricing" }).click();
      await pageShown(page, "One price for the whole team.");
      expect((await context.cookies()).map((c) => c.name).sort()).toEqual(["vorpin_keep"]);
      const layer = await dataLayer(page);
      const last = layer.filter((e) => e[0] === "consent" && e[1] === "update").at(-1);
      expect(last).toEqual(["consent", "update", { analytics_storage: "denied", ad_storage: "denied", ad_user_data: "denied", ad_personalization: "denied" }]);
      expect(await scripts(page)).toEqual({ analytics: 1, ads: 1 });
      expect(await page.evaluate((id) => (window as unknown as Record<string, unknown>)["ga-disable-" + id], ANALYTICS_ID)).toBe(true);
      const views = (await pageViews(page)).length;
      await page.getByRole("banner").getByRole("link", { name: "Downloads" }).click();
      await pageShown(page, "Vorpin, wherever you work.");
      expect((await pageViews(page)).length).toBe(views);
    } finally {
      await context.close();
    }
  });

  it("counts a download click with its platform, and none without analytics", async () => {
    const { context, page } = await freshPage(stack);
    try {
      await page.goto(APEX_ORIGIN + "/downloads");
      await pageShown(page);
      // The page stays: the download itself is not what is tested here.
      await page.evaluate(() =>
        window.addEventListener("click", (e) => {
          if (e.target instanceof Element && e.target.closest("a")) e.preventDefault();
        }, true));
      await page.getByRole("button", { name: "Essential only" }).click();
      await page.getByRole("link", { name: "Download for Mac (.pkg)" }).click();
      expect((await dataLayer(page)).filter((e) => e[1] === "desktop_download")).toEqual([]);
      await page.getByRole("contentinfo").getByRole("button", { name: "Cookie settings" }).click();
      const dialog = page.getByRole("dialog", { name: "Cookie & storage choices" });
      await dialog.getByRole("checkbox", { name: /Marketing analytics/ }).check();
      await dialog.getByRole("button", { name: "Save my choices" }).click();
      await page.getByRole("link", { name: "Download for Mac (.pkg)" }).click();
      await page.getByRole("link", { name: /^Download \(\d+ MB\)$/ }).first().click();
      await page.getByRole("link", { name: "Use Vorpin in your browser" }).click();
      const events = (await dataLayer(page)).filter((e) => e[0] === "event" && e[1] !== "page_view").map((e) => [e[1], (e[2] as Record<string, string>).destination]);
      expect(events).toEqual([["desktop_download", "mac"], ["desktop_download", "windows"], ["app_open_click", "web_app"]]);
    } finally {
      await context.close();
    }
  });
});

describe("a signed-in visitor on the web app origin", () => {
  it("gets the app at /, its own workspaces in the site header, and a new workspace for a plan without one", async () => {
    const { context, page } = await freshPage(stack);
    try {
      const email = `site-${crypto.randomUUID()}@vorpin.test`;
      await page.goto(APP_ORIGIN + "/signin");
      await page.getByLabel("Your email").fill(email, { timeout: 60_000 });
      await page.getByRole("button", { name: "Email me a link" }).click();
      await page.getByRole("heading", { name: "Check your email" }).waitFor({ timeout: 30_000 });
      const link = await until("the sign-in mail", async () =>
        (await stack.control<{ mail: { link: string }[] }>("GET", "/mail?to=" + encodeURIComponent(email))).mail.at(-1)?.link,
      );
      await page.goto(link);
      await page.waitForURL((url) => url.origin === APP_ORIGIN && !url.pathname.startsWith("/signin"), { timeout: 60_000 });

      await page.goto(APP_ORIGIN + "/");
      // The app's home: the workspaces list in the frame, or, with none yet, the new-workspace page.
      await until("the app's home", () =>
        page.evaluate(() => document.querySelector('nav[aria-label^="Your workspaces"]') !== null || location.pathname === "/new"), 60_000);
      expect(await page.locator(".site").count()).toBe(0);
      // A new person answers the product-news question first.
      const welcome = page.getByRole("dialog", { name: "Welcome to Vorpin" });
      await welcome.getByRole("button", { name: "Continue" }).click({ timeout: 60_000 });
      await welcome.waitFor({ state: "detached" });

      await page.goto(APP_ORIGIN + "/pricing");
      await pageShown(page, "One price for the whole team.");
      const header = page.getByRole("banner");
      expect(await header.getByRole("link", { name: "Your workspaces" }).getAttribute("href")).toBe("/");
      expect(await header.getByRole("link", { name: "Start a workspace" }).getAttribute("href")).toBe("/new");
      await page.getByRole("button", { name: "Choose Basic" }).click();
      await page.waitForURL(APP_ORIGIN + "/new", { timeout: 60_000 });
    } finally {
      await context.close();
    }
  });
});
