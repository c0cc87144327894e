// What the browser gets for the client's addresses: the entry page for every
// client route, the web-app files with their types, a manifest it accepts.
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { blockAppScripts, launchChromium } from "./browser";
import { startServer, type StaticServer } from "./server";

let server: StaticServer;
let browser: Browser;

beforeAll(async () => {
  server = await startServer();
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
  await server?.close();
});

describe("served files", () => {
  it.each([
    { path: "/", type: "text/html", title: "vorpin" },
    { path: "/signin", type: "text/html", title: "vorpin" },
    { path: "/downloads/", type: "text/html", title: "vorpin" },
    { path: "/p/x/home", type: "text/html", title: "vorpin" },
    { path: "/appearance.js", type: "text/javascript" },
    { path: "/%61ppearance.js", type: "text/javascript" },
    { path: "/sw.js", type: "text/javascript" },
    { path: "/manifest.webmanifest", type: "application/manifest+json" },
    { path: "/favicon.svg", type: "image/svg+xml" },
  ])("$path is served as $type", async ({ path, type, title }) => {
    const response = await fetch(server.origin + path);
    expect(response.status).toBe(200);
    expect(response.headers.get("content-type")?.split(";")[0]).toBe(type);
    const text = await response.text();
    if (title) expect(text).toContain(`<title>${title}</title>`);
  });

  it("has a manifest the browser reads without errors", async () => {
    const context = await browser.newContext();
    try {
      const page = await context.newPage();
      await blockAppScripts(page);
      await page.goto(server.origin + "/");
      const cdp = await context.newCDPSession(page);
      const manifest = await cdp.send("Page.getAppManifest", {});
      expect(manifest.url).toBe(server.origin + "/manifest.webmanifest");
      expect(manifest.errors).toEqual([]);
      const data = JSON.parse(manifest.data ?? "null");
      expect([data.background_color, data.theme_color].map((c: string) => c.toLowerCase())).toEqual(["#fafaf8", "#fafaf8"]);
      expect(data).toMatchObject({
        name: "Vorpin",
        short_name: "vorpin",
        start_url: "/",
        display: "standalone",
        icons: [{ src: "/favicon.svg", sizes: "any", type: "image/svg+xml", purpose: "any" }],
      });
    } finally {
      await context.close();
    }
  });
});
