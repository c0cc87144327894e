// The main screens of the web client in Chromium, checked by axe at both window
// sizes: a finding that stops or badly hinders someone on a screen reader, the
// keyboard or with low vision (axe's "serious" and "critical") fails the case.
// Every screen a browser test saves is checked the same way (screens.ts); this
// file holds the main screens in one place and the pages no other test saves.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { settled } from "./axe";
import { launchChromium } from "./browser";
import { SCREEN_SIZES, saveScreen } from "./screens";
import { signInByMail, startSignInStack, type SignInStack } from "./signinStack";
import { controlCalls, signInSeed } from "./standInCalls";

const STUDIO = "/p/5eed0a01-harbor-lights-studio";
const OLIVIA = { email: "olivia@vorpin.test", password: "demo-olivia-pass" };

let stack: SignInStack;
let browser: Browser;
let visitor: BrowserContext;
let member: BrowserContext;
let page: Page;
const control = controlCalls(() => stack.service);

beforeAll(async () => {
  stack = await startSignInStack();
  browser = await launchChromium();
  visitor = await browser.newContext({ viewport: SCREEN_SIZES[0] });
  member = await browser.newContext({ viewport: SCREEN_SIZES[0] });
  page = await member.newPage();
  await signInByMail(page, stack, OLIVIA.email);
}, 180_000);

afterAll(async () => {
  await browser?.close();
  await stack?.stop();
});

/** Checks `p` at both window sizes (saving a screen checks it); `ready` runs again after each resize. */
async function check(p: Page, screen: string, ready?: () => Promise<unknown>): Promise<void> {
  for (const size of SCREEN_SIZES) {
    await p.setViewportSize(size);
    await ready?.();
    await settled(p);
    await saveScreen(p, "a11y-" + screen);
  }
  await p.setViewportSize(SCREEN_SIZES[0]);
}

async function visit(path: string, ready: (p: Page) => Promise<unknown>, p: Page = page): Promise<void> {
  await p.goto(stack.webOrigin + path);
  await ready(p);
}

const heading = (name: string | RegExp, exact = true) => (p: Page) =>
  p.getByRole("heading", { name, exact: typeof name === "string" ? exact : undefined }).first().waitFor({ timeout: 60_000 });

describe("the signed-out screens", () => {
  let out: Page;
  beforeAll(async () => {
    out = await visitor.newPage();
  });

  it("sign-in", async () => {
    await visit("/signin", (p) => p.getByLabel("Your email").waitFor({ timeout: 60_000 }), out);
    await check(out, "signin");
  });

  it.each([
    { path: "/", name: "site-home", h1: "More together." },
    { path: "/pricing", name: "site-pricing", h1: "One price for the whole team." },
    { path: "/downloads", name: "site-downloads", h1: "Vorpin, wherever you work." },
    { path: "/developers", name: "site-developers", h1: "Connect your AI to Vorpin" },
    { path: "/contact", name: "site-contact", h1: "Let’s start a conversation." },
    { path: "/cookies", name: "site-cookies", h1: "A little memory. A clear choice." },
    { path: "/terms", name: "site-terms", h1: "Terms of use" },
    { path: "/privacy", name: "site-privacy", h1: "Privacy policy" },
  ])("public page $path", async ({ path, name, h1 }) => {
    await visit(path, heading(h1), out);
    await check(out, name);
  });
});

describe("the signed-in screens", () => {
  it("home", async () => {
    await visit(STUDIO + "/home", heading(/^Good (morning|afternoon|evening)|^Burning the midnight oil/));
    await check(page, "home");
  });

  it("your workspaces", async () => {
    // "/" may go on to the last workspace on a first page load; a move inside the app stays.
    await visit("/account", heading("Your account"));
    await page.getByRole("link", { name: "Your workspaces" }).first().click();
    await heading("Your workspaces")(page);
    await page.getByRole("link", { name: /Harbor Lights Studio/ }).last().waitFor({ timeout: 60_000 });
    await check(page, "workspaces");
  });

  it("chat list and a conversation", async () => {
    const list = page.getByRole("list", { name: "Chat list" });
    // The address opens the last chat beside the list: both are checked with messages shown.
    const messages = () => page.locator("[data-message-id]").first().waitFor({ timeout: 60_000 });
    await visit(STUDIO + "/chat", async () => {
      await list.waitFor({ timeout: 60_000 });
      await messages();
    });
    await check(page, "chat-list");
    await list.getByRole("link").nth(1).click();
    await page.getByRole("textbox", { name: /^Message/ }).first().waitFor({ timeout: 60_000 });
    await messages();
    await check(page, "conversation");
  });

  it("files", async () => {
    await visit(STUDIO + "/files", heading("Files"));
    await check(page, "files");
  });

  it.each(["list", "board"])("tasks as a %s", async (view) => {
    await visit(`${STUDIO}/tasks?scope=main&view=${view}`, (p) => p.getByText("Renew the design tool licences").first().waitFor({ timeout: 60_000 }));
    await check(page, "tasks-" + view);
  });

  it("whiteboard list and a board", async () => {
    await visit(STUDIO + "/board", heading("Whiteboards"));
    await check(page, "whiteboards");
    const seed = await control<{ boards: { key: string; id: string }[] }>("GET", "/seed");
    const board = seed.boards.find((b) => b.key === "studio/plan")!.id;
    await visit(`${STUDIO}/board/${board}`, async (p) => {
      await p.getByRole("application", { name: "Whiteboard" }).waitFor({ timeout: 60_000 });
      await p.getByRole("status").filter({ hasText: "Connecting" }).waitFor({ state: "detached", timeout: 30_000 });
    });
    await check(page, "board");
  });

  it("meetings list and a meeting page", async () => {
    const { token } = await signInSeed(stack.service, OLIVIA);
    const answer = await fetch(`${stack.service.apiOrigin}/api/v1/projects/5eed0a01/meetings`, {
      method: "POST",
      headers: { Authorization: "Bearer " + token, "Content-Type": "application/json" },
      body: JSON.stringify({ title: "Launch review", duration_minutes: 30, scheduled_for: new Date(Date.now() + 86_400_000).toISOString() }),
    });
    expect(answer.status).toBe(201);
    const { meeting } = (await answer.json()) as { meeting: { id: string } };
    await visit(STUDIO + "/meetings", (p) => p.locator("li.meeting-row", { hasText: "Launch review" }).first().waitFor({ timeout: 60_000 }));
    await check(page, "meetings");
    await visit(`${STUDIO}/meetings/${meeting.id}`, heading("Launch review"));
    await check(page, "meeting");
  });

  it.each([
    ["General", null],
    ["Team and agents", null],
    ["Plan and credits", "Team credits"],
    ["Data", null],
  ])("workspace settings, %s", async (tab, loaded) => {
    await visit(STUDIO + "/settings", heading("Workspace settings"));
    await page.getByRole("navigation", { name: "Workspace settings sections" }).getByRole("button", { name: tab }).click();
    // A tab that loads its figures is checked once they are in.
    if (loaded) await heading(loaded)(page);
    await check(page, "settings-" + tab.toLowerCase().replace(/\W+/g, "-"));
  });

  it.each([
    ["profile", "Your picture"],
    ["calendars", "Your calendar"],
    ["alerts", "Notifications on this device"],
    ["keys", "Add a key"],
    ["api", "Your tokens"],
    ["safety", "Blocked people"],
    ["data", "Get a copy of your data"],
  ])("account page, %s", async (tab, text) => {
    await visit("/account?tab=" + tab, (p) => p.getByText(text, { exact: true }).first().waitFor({ timeout: 60_000 }));
    await check(page, "account-" + tab);
  });

  it("extensions", async () => {
    await visit(STUDIO + "/extensions", heading("Skills and tools"));
    await check(page, "extensions");
  });

  it("an open dialog", async () => {
    await visit(STUDIO + "/people", heading("Team"));
    await page.getByRole("button", { name: "One link for a group" }).click();
    await page.getByRole("dialog", { name: "Invite a group to Harbor Lights Studio" }).waitFor({ timeout: 30_000 });
    await check(page, "dialog");
  });

  it("an open menu", async () => {
    await visit(STUDIO + "/home", heading(/^Good (morning|afternoon|evening)|^Burning the midnight oil/));
    const menu = page.getByRole("dialog", { name: "Your account" });
    // The menu closes on a resize; it is opened again at each size.
    await check(page, "menu", async () => {
      if (await menu.isVisible()) return;
      await page.getByRole("navigation", { name: "Your workspaces", exact: true }).getByRole("button", { name: /^Your account/ }).click();
      await menu.getByRole("combobox", { name: "Your availability" }).waitFor({ timeout: 30_000 });
    });
  });
});

describe("pages no other test saves", () => {
  it.each([
    { path: "/connect/google?error=access_denied&state=x", name: "connect-refused", text: "You chose not to allow it, so nothing was connected." },
    { path: "/connect/github", name: "connect-incomplete", text: "That link is missing something. Start again from your workspace, under Skills and tools." },
    { path: "/microsoft-approve", name: "microsoft-approve", text: "Approve Vorpin for your organisation" },
    { path: "/invite/" + "0".repeat(32), name: "invite-unusable", text: "This invite can't be used" },
  ])("$path", async ({ path, name, text }) => {
    await visit(path, (p) => p.getByText(text, { exact: true }).first().waitFor({ timeout: 60_000 }));
    await check(page, name);
  });
});
