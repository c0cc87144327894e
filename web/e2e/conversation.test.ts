// The conversation view on its real route inside the workspace frame, in Debian's
// Chromium against the stand-in: opening and paging, jumps, the read position,
// "New messages", the composer with its drafts, completion, typing and files.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium, until } from "./browser";
import { appPage, signInApp, startAppStack } from "./appStack";
import type { DevStack } from "./devStack";
import { SCREEN_SIZES, saveScreen } from "./screens";
import { controlCalls, MINA, signInSeed, type SeedSession } from "./standInCalls";

let stack: DevStack;
let browser: Browser;
let context: BrowserContext;
let page: Page;
let mina: SeedSession;
const control = controlCalls(() => stack.service);

async function as<T = any>(session: SeedSession, method: string, path: string, body?: unknown): Promise<T> {
  const answer = await fetch(`${stack.service.apiOrigin}/api/v1${path}`, {
    method,
    headers: { Authorization: `Bearer ${session.token}`, ...(body === undefined ? {} : { "Content-Type": "application/json" }) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!answer.ok) throw new Error(`${method} ${path}: ${answer.status} ${await answer.text()}`);
  const text = await answer.text();
  return (text ? JSON.parse(text) : undefined) as T;
}

async function group(members: string[], name = "Chat " + crypto.randomUUID().slice(0, 6)): Promise<string> {
  return (await control<{ id: string }>("POST", "/chat/conversations", { workspace: "studio", kind: "group", name, members })).id;
}

async function requests(path: string): Promise<{ method: string; path: string; query: Record<string, string>; body: any; status: number | null }[]> {
  return (await control<{ requests: any[] }>("GET", `/requests?path=${encodeURIComponent(path)}`)).requests;
}

async function openChat(cid: string, query = ""): Promise<void> {
  await page.goto(`${stack.webOrigin}/p/5eed0a01/chat/${cid}${query}`);
  try {
    await page.locator(".conversation-view").waitFor({ timeout: 60_000 });
  } catch (e) {
    await saveScreen(page, "conversation-failed");
    process.stderr.write(`at ${page.url()}: ${(await page.evaluate(() => document.body.innerHTML)).slice(0, 3000)}\n`);
    throw e;
  }
}

async function shots(name: string): Promise<void> {
  for (const size of SCREEN_SIZES) {
    await page.setViewportSize(size);
    await page.waitForTimeout(150);
    await saveScreen(page, name);
  }
  await page.setViewportSize(SCREEN_SIZES[0]);
}

beforeAll(async () => {
  stack = await startAppStack("conversation stack");
  browser = await launchChromium();
  mina = await signInSeed(stack.service, MINA);
  await as(mina, "PATCH", "/me", { product_news: false });
  context = await browser.newContext({ viewport: SCREEN_SIZES[0] });
  page = await appPage(context);
  page.on("console", (m) => m.type() === "error" && process.stderr.write(`page: ${m.text()}\n`));
  page.on("pageerror", (e) => process.stderr.write(`page error: ${e.message}\n`));
  await signInApp(page, stack, MINA);
}, 240_000);

afterAll(async () => {
  await browser?.close();
  await stack?.stop();
});

describe("the conversation view", () => {
  it("opens on its route inside the workspace frame and shows the newest messages", async () => {
    const cid = await group(["mina", "olivia", "adam"]);
    await control("POST", "/chat/messages", { conversation: cid, author: "olivia", count: 120 });
    await openChat(cid);
    await page.getByText("Message 120", { exact: true }).waitFor({ timeout: 30_000 });
    await shots("conversation");
  });
});
