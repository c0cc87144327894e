// The application frame in a real browser: a seed person signs in by e-mail
// link, lands on the home route with their workspaces in the rail and the
// sidebar, and opens one of them from there.
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium } from "./browser";
import { mailedLink, startSignInStack, type SignInStack } from "./signinStack";

let stack: SignInStack;
let browser: Browser;

beforeAll(async () => {
  stack = await startSignInStack();
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await stack?.stop();
});

// Mina is a member of both seeded workspaces and manages the Payroll Space.
const MINA = "mina@vorpin.test";

describe("the application frame in Chromium", () => {
  it("shows a signed-in person's workspaces in the rail and, expanded, with their Spaces", async () => {
    const context = await browser.newContext();
    try {
      const page = await context.newPage();
      await page.goto(stack.webOrigin + "/signin?next=%2F");
      await page.getByLabel("Your email").fill(MINA, { timeout: 60_000 });
      await page.getByRole("button", { name: "Email me a link" }).click();
      await page.getByRole("heading", { name: "Check your email" }).waitFor({ timeout: 30_000 });
      await page.goto(await mailedLink(stack, MINA));
      await page.waitForURL((url) => url.origin === stack.webOrigin && url.pathname === "/", { timeout: 60_000 });

      const rail = page.getByRole("navigation", { name: "Your workspaces", exact: true });
      await rail.getByRole("link", { name: "Harbor Lights Studio" }).waitFor({ timeout: 30_000 });
      expect(await rail.getByRole("link", { name: "Open Garden" }).getAttribute("href")).toBe("/p/5eed0b02-open-garden/home?scope=all");
      await rail.getByRole("link", { name: /^My tasks, 2 open$/ }).waitFor({ timeout: 30_000 });

      // A first sign-in asks about product news before anything else can be used.
      const welcome = page.getByRole("dialog", { name: "Welcome to Vorpin" });
      await welcome.getByRole("button", { name: "Continue" }).click();
      await welcome.waitFor({ state: "detached" });

      await page.getByRole("button", { name: "Expand workspace sidebar" }).first().click();
      const sidebar = page.getByRole("navigation", { name: "Your workspaces and spaces" });
      await sidebar.getByRole("button", { name: "Expand spaces in Harbor Lights Studio" }).click();
      expect(await sidebar.getByRole("link", { name: "Launch" }).getAttribute("href")).toMatch(/^\/p\/5eed0a01-harbor-lights-studio\/home\?scope=[0-9a-f-]{36}$/);
      await sidebar.getByRole("link", { name: "Payroll" }).waitFor({ timeout: 30_000 });
      expect(await sidebar.getByRole("link", { name: "All spaces" }).getAttribute("href")).toBe("/p/5eed0a01-harbor-lights-studio/spaces");
      expect(await page.evaluate(() => localStorage.getItem("vorpin.sidebar.expanded.v2"))).toBe("true");

      await sidebar.getByRole("link", { name: /Open Garden/ }).click();
      await page.waitForURL((url) => url.pathname === "/p/5eed0b02-open-garden/home" && url.search === "?scope=all", { timeout: 30_000 });
      await page.getByRole("navigation", { name: "Parts of this workspace" }).first().waitFor({ timeout: 30_000 });
      // The workspace of the open page unfolds by itself.
      await sidebar.getByRole("button", { name: "Collapse spaces in Open Garden" }).waitFor({ timeout: 30_000 });
    } finally {
      await context.close();
    }
  });
});

