// Every public page of the built client on the public-site host, checked the way a
// crawler and a visitor meet it (one heading, a title, a description, no console
// error) and looked at in three window sizes; the static site files beside them.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { saveScreen, SCREEN_SIZES } from "./screens";
import { APEX_ORIGIN, APP_ORIGIN, freshPage, pageShown, startSiteStack, watchErrors, type SiteStack } from "./siteStack";

let stack: SiteStack;

beforeAll(async () => {
  stack = await startSiteStack();
  // A host serves the manifests beside the installers; without them the browser logs their 404s.
  await stack.control("POST", "/site/releases", { variant: "valid" });
}, 900_000);
afterAll(async () => {
  await stack?.stop();
});

const PAGES = [
  { path: "/", name: "home", h1: "More together." },
  { path: "/pricing", name: "pricing", h1: "One price for the whole team." },
  { path: "/downloads", name: "downloads", h1: "Vorpin, wherever you work." },
  { path: "/developers", name: "developers", h1: "Connect your AI to Vorpin" },
  { path: "/contact", name: "contact", h1: "Let’s start a conversation." },
  { path: "/cookies", name: "cookies", h1: "A little memory. A clear choice." },
  { path: "/terms", name: "terms", h1: "Terms of use" },
  { path: "/privacy", name: "privacy", h1: "Privacy policy" },
];
const SIZES = [...SCREEN_SIZES, { width: 390, height: 844 }];

describe("the public pages on the public-site host", () => {
  it.each(PAGES)("$path has one heading, a title and a description, and no console error", async ({ path, name, h1 }) => {
    const { context, page } = await freshPage(stack);
    try {
      const errors = watchErrors(page);
      await page.goto(APEX_ORIGIN + path);
      await pageShown(page, h1);
      const seen = await page.evaluate(() => ({
        h1s: document.querySelectorAll("h1").length,
        title: document.title,
        description: document.querySelector('meta[name="description"]')?.getAttribute("content") ?? "",
        manifest: document.querySelectorAll('link[rel~="manifest"]').length,
        href: location.href,
      }));
      expect(seen.h1s).toBe(1);
      expect(seen.title.length).toBeGreaterThan(5);
      expect(seen.title).not.toBe("vorpin");
      expect(seen.description.length).toBeGreaterThan(40);
      // The public site is not installable.
      expect(seen.manifest).toBe(0);
      expect(seen.href).toBe(APEX_ORIGIN + path);
      for (const size of SIZES) {
        await page.setViewportSize(size);
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        await saveScreen(page, "site-" + name);
      }
      // The banner is part of the first visit; with a choice made, the page shows alone.
      await page.getByRole("button", { name: "Essential only" }).first().click();
      await page.setViewportSize(SIZES[0]!);
      await saveScreen(page, "site-" + name + "-chosen");
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it("shows the same pages on the web app origin, where the manifest stays", async () => {
    const { context, page } = await freshPage(stack);
    try {
      const errors = watchErrors(page);
      for (const { path, h1 } of PAGES.filter((p) => p.path !== "/")) {
        await page.goto(APP_ORIGIN + path);
        await pageShown(page, h1);
        expect(await page.evaluate(() => document.querySelectorAll('link[rel~="manifest"]').length)).toBe(1);
      }
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });
});

describe("the static site files", () => {
  it("lists the public paths in robots and the sitemap, and serves the security and identity files", async () => {
    const robots = await (await fetch(APEX_ORIGIN + "/robots.txt")).text();
    const sitemap = await fetch(APEX_ORIGIN + "/sitemap.xml");
    const locs = [...(await sitemap.text()).matchAll(/<loc>([^<]+)<\/loc>/g)].map((m) => new URL(m[1]!).pathname);
    expect(locs).toEqual(PAGES.map((p) => p.path));
    for (const { path } of PAGES.filter((p) => p.path !== "/")) expect(robots).toContain("Allow: " + path + "\n");
    expect(robots).toContain("Disallow: /p/\n");
    expect(robots).toContain(`Sitemap: ${APEX_ORIGIN}/sitemap.xml`);
    expect(sitemap.headers.get("content-type")).toContain("xml");
    const security = await (await fetch(APEX_ORIGIN + "/.well-known/security.txt")).text();
    expect(security).toMatch(/^Contact: mailto:\S+@\S+\nExpires: \d{4}-\d\d-01T00:00:00Z\n/);
    const identity = await (await fetch(APEX_ORIGIN + "/.well-known/microsoft-identity-association.json")).json();
    expect(identity.associatedApplications[0].applicationId).toMatch(/^[0-9a-f-]{36}$/);
    expect(await (await fetch(APEX_ORIGIN + "/llms.txt")).text()).toContain("/api/v1/plans");
  });
});
