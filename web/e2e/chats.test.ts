// The chats page in Debian's Chromium against the stand-in: rows from the
// device snapshot while the list is held, the last chat per scope, merged
// addresses, the stored width, badges, the dialogs' refusals before any
// request, pop-ups of another workspace, and a refusal scoped to its workspace.
import { zipSync } from "fflate";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium, until } from "./browser";
import { saveScreen, SCREEN_SIZES } from "./screens";
import { mailedLink, startSignInStack, type SignInStack } from "./signinStack";
import { controlCalls, MINA, signInSeed, type SeedSession } from "./standInCalls";

interface LoggedRequest { method: string; path: string; status: number | null }
interface Listed { id: string; kind: string; name: string | null; unread: number }

const STUDIO = "5eed0a01";
const GARDEN = "5eed0b02";

let stack: SignInStack;
let browser: Browser;
let context: BrowserContext;
let page: Page;
let mina: SeedSession;
const control = controlCalls(() => stack.service);

async function api<T>(path: string, init: { method?: string; body?: unknown } = {}): Promise<T> {
  const answer = await fetch(`${stack.service.apiOrigin}/api/v1${path}`, {
    method: init.method ?? "GET",
    headers: { Authorization: "Bearer " + mina.token, ...(init.body === undefined ? {} : { "Content-Type": "application/json" }) },
    body: init.body === undefined ? undefined : JSON.stringify(init.body),
  });
  if (!answer.ok) throw new Error(`${path}: ${answer.status} ${await answer.text()}`);
  const text = await answer.text();
  return (text ? JSON.parse(text) : undefined) as T;
}

const listed = async (project: string) => (await api<{ conversations: Listed[] }>(`/projects/${project}/conversations?section=chats`)).conversations;
const requests = async (path: string) =>
  (await control<{ requests: LoggedRequest[] }>("GET", `/requests?path=${encodeURIComponent(path)}`)).requests;

async function signIn(): Promise<Page> {
  const p = await context.newPage();
  p.on("console", (m) => {
    if (m.type() === "error" && !/vite|WebSocket|Failed to load resource/.test(m.text())) process.stderr.write(`page: ${m.text()}\n`);
  });
  await p.setViewportSize({ width: 1280, height: 840 });
  await p.goto(stack.webOrigin + "/signin?next=%2F");
  await p.getByLabel("Your email").fill(MINA.email, { timeout: 60_000 });
  await p.getByRole("button", { name: "Email me a link" }).click();
  await p.getByRole("heading", { name: "Check your email" }).waitFor({ timeout: 30_000 });
  await p.goto(await mailedLink(stack, MINA.email));
  await p.waitForURL((url) => url.origin === stack.webOrigin && url.pathname === "/", { timeout: 60_000 });
  const welcome = p.getByRole("dialog", { name: "Welcome to Vorpin" });
  if (await welcome.waitFor({ timeout: 5_000 }).then(() => true, () => false)) {
    await welcome.getByRole("button", { name: "Continue" }).click();
    await welcome.waitFor({ state: "detached" });
  }
  return p;
}

const list = () => page.getByRole("list", { name: "Chat list" });
const row = (name: string) => list().getByRole("link", { name: new RegExp(name) });

/** Client-side moves replace the address without a load event. */
const urlMatches = (re: RegExp, ms = 30_000) => until(`an address matching ${re}`, async () => re.test(page.url()) || undefined, ms)
  .catch((e: unknown) => {
    throw new Error(`${String(e)}; the page is at ${page.url()}`);
  });

async function openChats(path = `/p/${STUDIO}/chat`): Promise<void> {
  await page.goto(stack.webOrigin + path);
  await list().waitFor({ timeout: 60_000 });
}

async function shoot(name: string): Promise<void> {
  for (const size of SCREEN_SIZES) {
    await page.setViewportSize(size);
    await page.waitForTimeout(300);
    await saveScreen(page, `chats-${name}`);
  }
  await page.setViewportSize(SCREEN_SIZES[0]);
}

beforeAll(async () => {
  stack = await startSignInStack();
  browser = await launchChromium();
  mina = await signInSeed(stack.service, MINA);
  context = await browser.newContext();
  page = await signIn();
});

afterAll(async () => {
  await browser?.close();
  await stack?.stop();
});

describe("the chat lists", () => {
  it("paints rows from the snapshot while the list is held, keeps the last chat per scope, and redirects a merged chat", async () => {
    await openChats();
    // No chat named: the team chat, which is then remembered.
    await urlMatches(/\/chat\/[0-9a-f-]{36}/);
    await row("Design crew").click();
    const design = (await listed(STUDIO)).find((c) => c.name === "Design crew")!.id;
    await urlMatches(new RegExp(design));
    await shoot("list");

    // Held 10 s: the rows come from the device while the request is still out.
    await control("POST", "/faults", { method: "GET", path: `/projects/${STUDIO}/conversations`, delay_ms: 10_000, count: 3 });
    const started = Date.now();
    await page.goto(`${stack.webOrigin}/p/${STUDIO}/chat`);
    await row("Design crew").waitFor({ timeout: 9_000 });
    expect(Date.now() - started).toBeLessThan(10_000);
    await control("DELETE", "/faults");
    await urlMatches(new RegExp(design));

    // Another scope has its own last chat: the team chat by default.
    const team = (await listed(STUDIO)).find((c) => c.kind === "project")!.id;
    await page.goto(`${stack.webOrigin}/p/${STUDIO}/chat?scope=main`);
    await urlMatches(new RegExp(`${team}\\?scope=main`));

    const olivia = (await control<{ people: { key: string; id: string }[] }>("GET", "/seed")).people.find((p) => p.key === "olivia")!.id;
    const make = (name: string) => api<{ conversation: { id: string } }>(`/projects/${STUDIO}/conversations`, {
      method: "POST", body: { kind: "group", name, member_ids: [olivia] },
    });
    const from = (await make("Old copy")).conversation.id;
    const to = (await make("Kept copy")).conversation.id;
    const preview = await api<{ confirmation: string }>(`/conversations/${from}/merge-preview?target=${to}`);
    await api(`/conversations/${from}/merge`, { method: "POST", body: { target: to, confirmation: preview.confirmation } });
    await page.goto(`${stack.webOrigin}/p/${STUDIO}/chat/${from}`);
    await urlMatches(new RegExp(to));
  });

  it("reads a stored 900 as 560, shows 99+ for 101 unread, and a read clears the badge without a reload", async () => {
    await page.evaluate((key) => localStorage.setItem(key, "900"), `vorpin.chat-panel-width.${mina.person}`);
    const group = (await listed(STUDIO)).find((c) => c.name === "Design crew")!.id;
    await control("POST", "/chat/messages", { conversation: group, author: "olivia", count: 101 });
    await openChats(`/p/${STUDIO}/chat/list`);
    const box = await page.getByRole("complementary", { name: "Chats" }).boundingBox();
    expect(box?.width).toBe(560);
    // The seed leaves one of Olivia's messages unread already.
    // The badge shows 99+ and says the whole count.
    const badge = row("Design crew").locator(".chat-row-badge");
    await badge.getByText(/^, 10[12] unread$/).waitFor({ state: "attached", timeout: 20_000 });
    expect(await badge.locator("[aria-hidden]").textContent()).toBe("99+");
    await shoot("unread");
    const top = (await api<{ messages: { seq: number }[] }>(`/conversations/${group}/messages?limit=1`)).messages.at(-1)!.seq;
    await api(`/conversations/${group}/read`, { method: "POST", body: { seq: top } });
    await badge.waitFor({ state: "detached", timeout: 20_000 });
  });
});

describe("the management dialogs", () => {
  it("refuse an oversized file, a ZIP bomb and a since without a date before any request, and combine only once confirmed", async () => {
    const seed = await control<{ people: { key: string; id: string }[] }>("GET", "/seed");
    const olivia = seed.people.find((p) => p.key === "olivia")!.id;
    const made = await api<{ conversation: { id: string } }>(`/projects/${STUDIO}/conversations`, {
      method: "POST", body: { kind: "group", name: "Dialog room", member_ids: [olivia] },
    });
    const cid = made.conversation.id;
    await openChats(`/p/${STUDIO}/chat/${cid}`);
    const options = async (entry: string) => {
      await page.getByRole("button", { name: "Chat options" }).click();
      await page.getByRole("menuitem", { name: entry }).click();
    };

    await options("Import conversation");
    const dialog = page.getByRole("dialog", { name: "Import a conversation" });
    await dialog.getByLabel("Source workspace or team").fill("Northstar");
    const chooser = dialog.locator('input[type="file"]');
    await chooser.setInputFiles({ name: "big.zip", mimeType: "application/zip", buffer: Buffer.alloc(12_582_913) });
    await dialog.getByRole("button", { name: "Preview import" }).click();
    await dialog.getByText("Choose an export under 12 MB.").waitFor();
    // Under 1 MB that unpacks to far more than the limit.
    const bomb = Buffer.from(zipSync({ "users.json": Buffer.from("[]"), "general/a.json": new Uint8Array(300 * 1024 * 1024) }, { level: 9 }));
    expect(bomb.length).toBeLessThan(1024 * 1024);
    await chooser.setInputFiles({ name: "bomb.zip", mimeType: "application/zip", buffer: bomb });
    await dialog.getByRole("button", { name: "Preview import" }).click();
    await dialog.getByText(/unpacks to more than 64 MB/).waitFor({ timeout: 30_000 });
    expect(await requests(`/conversations/${cid}/import-preview`)).toEqual([]);

    const good = Buffer.from(zipSync({
      "users.json": Buffer.from(JSON.stringify([{ id: "U1", real_name: "Pat Doe" }])),
      "general/2025-01-01.json": Buffer.from(JSON.stringify([{ ts: "1735689600", user: "U1", text: "from the old place" }])),
    }));
    await chooser.setInputFiles({ name: "export.zip", mimeType: "application/zip", buffer: good });
    await dialog.getByRole("button", { name: "Preview import" }).click();
    await dialog.getByText("Visible to 2 people").waitFor();
    await shoot("import");
    await dialog.getByLabel("Source workspace or team").fill("Northstar Studio");
    await dialog.getByRole("button", { name: "Preview import" }).waitFor();
    expect(await dialog.getByText("Visible to 2 people").count()).toBe(0);
    await page.keyboard.press("Escape");

    await options("View chat members");
    const members = page.getByRole("dialog", { name: "People in Dialog room" });
    await members.getByLabel("History from a date").check();
    await members.getByRole("button", { name: "Add Adam Reyes" }).click();
    await members.getByText("Choose the history start date.").waitFor();
    expect((await requests(`/conversations/${cid}/members`)).filter((r) => r.method === "POST")).toEqual([]);
    await shoot("members");
    await page.keyboard.press("Escape");

    const other = await api<{ conversation: { id: string } }>(`/projects/${STUDIO}/conversations`, {
      method: "POST", body: { kind: "group", name: "Dialog room two", member_ids: [olivia] },
    });
    await options("Combine duplicate chats");
    const merge = page.getByRole("dialog", { name: "Combine duplicate chats" });
    await merge.getByRole("button", { name: /Dialog room two/ }).click();
    const combine = merge.getByRole("button", { name: "Combine histories" });
    await merge.getByText(/I confirm that all 2 combined members/).waitFor();
    expect(await combine.isDisabled()).toBe(true);
    await merge.getByRole("checkbox").check();
    expect(await combine.isDisabled()).toBe(false);
    await shoot("merge");
    await combine.click();
    await urlMatches(new RegExp(other.conversation.id));
  });
});

describe("pop-ups and refusals", () => {
  it("pops up at most three newest messages of another workspace for seven seconds, none of the workspace in view", async () => {
    const gardenTeam = (await listed(GARDEN)).find((c) => c.kind === "project")!.id;
    const studioTeam = (await listed(STUDIO)).find((c) => c.kind === "project")!.id;
    await openChats(`/p/${STUDIO}/chat/list`);
    await page.bringToFront();
    expect(await page.evaluate(() => document.hasFocus())).toBe(true);
    const popups = page.getByRole("list", { name: "New messages" }).getByRole("listitem");
    await control("POST", "/chat/message", { conversation: studioTeam, author: "olivia", body: "in view, no pop-up" });
    for (const n of [1, 2, 3, 4]) await control("POST", "/chat/message", { conversation: gardenTeam, author: "omar", body: `garden ${n}` });
    await until("three pop-ups", async () => (await popups.count()) === 3 || undefined);
    expect(await popups.locator(".foreground-popup-body").allTextContents()).toEqual(["garden 4", "garden 3", "garden 2"]);
    await shoot("popups");
    await popups.first().waitFor({ state: "detached", timeout: 9_000 });
    expect(await page.getByRole("list", { name: "New messages" }).getByText("in view, no pop-up").count()).toBe(0);

    // Team-chat pop-ups off: only a mention of me comes through.
    await control("PUT", "/chat/notification-prefs", { person: "mina", prefs: { team_chat: false } });
    await page.reload();
    await list().waitFor({ timeout: 60_000 });
    await page.waitForTimeout(1_000);
    await control("POST", "/chat/message", { conversation: gardenTeam, author: "omar", body: "no mention here" });
    await control("POST", "/chat/message", { conversation: gardenTeam, author: "omar", body: "hey @mina, seeds" });
    await page.getByRole("list", { name: "New messages" }).getByText("hey @mina, seeds").waitFor({ timeout: 10_000 });
    expect(await page.getByRole("list", { name: "New messages" }).getByText("no mention here").count()).toBe(0);
  });

  it("a 403 on one workspace's list leaves the other workspace's cached threads in place", async () => {
    await openChats(`/p/${GARDEN}/chat`);
    const gardenIds = (await listed(GARDEN)).map((c) => c.id);
    const studioIds = (await listed(STUDIO)).map((c) => c.id);
    const threads = () => page.evaluate(() => new Promise<string[]>((resolve, reject) => {
      const open = indexedDB.open("vorpin.messageStore.v1");
      open.onerror = () => reject(open.error);
      open.onsuccess = () => {
        const all = open.result.transaction("threads").objectStore("threads").getAll();
        all.onsuccess = () => resolve((all.result as { cid: string }[]).map((t) => t.cid));
        all.onerror = () => reject(all.error);
      };
    }));
    // The background sync caches the threads of both workspaces.
    await until("threads of both workspaces", async () => {
      const cids = await threads();
      return cids.some((c) => gardenIds.includes(c)) && cids.some((c) => studioIds.includes(c)) || undefined;
    }, 60_000);
    const studioBefore = (await threads()).filter((c) => studioIds.includes(c)).sort();
    // Access to the garden really ends: its chats refuse too, so the background sync cannot bring them back.
    await control("POST", "/faults", { method: "GET", path: `/projects/${GARDEN}/conversations`, status: 403, count: 50 });
    for (const id of gardenIds) await control("POST", "/faults", { path: `/conversations/${id}*`, status: 403, count: 200 });
    await page.goto(`${stack.webOrigin}/p/${GARDEN}/chat/list`);
    await until("garden's threads gone", async () => !(await threads()).some((c) => gardenIds.includes(c)) || undefined, 30_000);
    expect((await threads()).filter((c) => studioIds.includes(c)).sort()).toEqual(studioBefore);
    await control("DELETE", "/faults");
  });
});
