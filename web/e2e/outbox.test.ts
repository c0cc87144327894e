// The outbox and useConversation in Debian's Chromium against the stand-in:
// refused sends stay on the device across reloads and browser kills, and
// every path a message arrives by shows it once.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { stopGroup } from "../../test-support/process_group";
import { chromiumPath, launchChromium, until } from "./browser";
import { startChatStack } from "./chatStack";
import type { DevStack } from "./devStack";
import { controlCalls, MINA } from "./standInCalls";

interface Shown {
  id: string;
  body: string;
  seq: number;
  status: string | null;
}

interface Harness {
  signIn(email: string, password: string): Promise<void>;
  me(): string | null;
  uid(): string | null;
  state(): { state: string; error: string | null; settled: boolean } | null;
  messages(): Shown[];
  seen(): { copies: Record<string, number>; most: number };
  send(body: string): Promise<string>;
  retry(id: string): Promise<void>;
  outboxRows(): Promise<{ key: string; account: string; message: { id: string; status: string; author_id: string } }[]>;
  saveOnly(id: string, conversation: string, body: string): Promise<void>;
}

let stack: DevStack;
let browser: Browser;

const control = controlCalls(() => stack.service);

async function newGroup(): Promise<string> {
  const { id } = await control<{ id: string }>("POST", "/chat/conversations", {
    workspace: "studio",
    kind: "group",
    name: "Outbox " + crypto.randomUUID().slice(0, 8),
    members: ["mina", "olivia"],
  });
  return id;
}

async function messageCount(cid: string): Promise<number> {
  const { conversations } = await control<{ conversations: { id: string; message_count: number }[] }>(
    "GET",
    "/chat/conversations?workspace=studio",
  );
  return conversations.find((c) => c.id === cid)?.message_count ?? -1;
}

async function postedIds(cid: string): Promise<string[]> {
  const { requests } = await control<{ requests: { method: string; body: unknown }[] }>(
    "GET",
    `/requests?path=${encodeURIComponent(`/conversations/${cid}/messages`)}`,
  );
  return requests
    .filter((r) => r.method === "POST")
    .map((r) => (typeof r.body === "string" ? JSON.parse(r.body) : r.body) as { id: string })
    .map((b) => b.id);
}

async function postStatuses(cid: string): Promise<(number | null)[]> {
  const { requests } = await control<{ requests: { method: string; status: number | null }[] }>(
    "GET",
    `/requests?path=${encodeURIComponent(`/conversations/${cid}/messages`)}`,
  );
  return requests.filter((r) => r.method === "POST").map((r) => r.status);
}

function call<T>(page: Page, run: (h: Harness, ...args: string[]) => T | Promise<T>, ...args: string[]): Promise<T> {
  return page.evaluate(
    ([source, values]) => {
      const h = (window as unknown as { chatHarness: Harness }).chatHarness;
      return (new Function("h", "args", `return (${source})(h, ...args);`) as (h: Harness, a: string[]) => T)(h, values);
    },
    [run.toString(), args] as const,
  ) as Promise<T>;
}

async function openChat(context: BrowserContext, cid: string | null): Promise<Page> {
  const page = await context.newPage();
  await page.route(/\/src\/main\.tsx(?:\?.*)?$/, (route) =>
    route.fulfill({ contentType: "text/javascript", body: 'import "/e2e/chatPage.tsx";' }),
  );
  await page.goto(stack.webOrigin + "/" + (cid ? `?c=${cid}` : ""));
  // A fresh profile loads every module from the dev server first.
  await until("the chat page", () => page.evaluate(() => "chatHarness" in window), 60_000);
  return page;
}

/** Mina's sign-in uid, which keys the outbox, and her person id, which her messages carry. */
interface Mina {
  uid: string;
  person: string;
}

async function signedIn(page: Page): Promise<Mina> {
  const status = () => page.evaluate(() => document.querySelector("#status")?.textContent ?? "");
  await until("a settled sign-in state", async () => (await status()) !== "loading" && (await status()) !== "");
  if ((await status()) !== "signedIn " + MINA.email) {
    await call(page, (h, email, password) => h.signIn(email!, password!), MINA.email, MINA.password);
  }
  const person = await until("Mina's person id", () => call(page, (h) => h.me()), 30_000);
  const uid = await until("Mina's uid", () => call(page, (h) => h.uid()), 30_000);
  // Telling the two apart is what these tests are about.
  expect(uid).not.toBe(person);
  return { uid, person };
}

async function ready(page: Page): Promise<void> {
  await until("the conversation's first page", async () => (await call(page, (h) => h.state()))?.settled === true, 30_000);
}

/** Runs `test` on a new group's chat, open and settled for Mina in a fresh context. */
async function inNewGroup(test: (chat: { cid: string; page: Page; me: Mina }) => Promise<void>): Promise<void> {
  const cid = await newGroup();
  const context = await browser.newContext();
  try {
    const page = await openChat(context, cid);
    const me = await signedIn(page);
    await ready(page);
    await test({ cid, page, me });
  } finally {
    await context.close();
  }
}

beforeAll(async () => {
  stack = await startChatStack();
  browser = await launchChromium();
}, 180_000);

afterAll(async () => {
  await browser?.close();
  await stack?.stop();
});

describe("a send the service refuses", () => {
  it("stays in the outbox as failed across a reload, and the retry stores it once", async () => {
    await inNewGroup(async ({ cid, page, me }) => {
      await control("POST", "/faults", { method: "POST", path: `/conversations/${cid}/messages`, status: 503, count: 50 });

      const id = await call(page, (h, body) => h.send(body!), "hello outbox");
      await until("the failed state", async () => {
        const shown = await call(page, (h) => h.messages());
        return shown.length === 1 && shown[0]!.status === "failed" && shown[0]!.body === "hello outbox";
      });
      expect(await page.locator(`[data-id="${id}"]`).textContent()).toContain("Not sent.");
      const rows = await call(page, (h) => h.outboxRows());
      expect(rows.map((r) => [r.key, r.account, r.message.author_id])).toEqual([[JSON.stringify([me.uid, id]), me.uid, me.person]]);

      await page.reload();
      await until("the page again", () => page.evaluate(() => "chatHarness" in window));
      await until("the kept message after the reload", async () => {
        const shown = await call(page, (h) => h.messages());
        return shown.length === 1 && shown[0]!.id === id && shown[0]!.status === "failed";
      }, 30_000);

      await control("DELETE", "/faults");
      await call(page, (h, message) => h.retry(message!), id);
      await until("the stored message", async () => {
        const shown = await call(page, (h) => h.messages());
        return shown.length === 1 && shown[0]!.id === id && shown[0]!.status === null;
      });
      await until("an empty outbox", async () => (await call(page, (h) => h.outboxRows())).length === 0);
      const posted = await postedIds(cid);
      expect(posted.length).toBeGreaterThanOrEqual(2);
      expect(new Set(posted)).toEqual(new Set([id]));
      expect(await messageCount(cid)).toBe(1);
    });
  });
});

describe("a held POST answer", () => {
  it("shows one message throughout while message.created arrives first", async () => {
    await inNewGroup(async ({ cid, page, me }) => {
      await until("Mina's realtime socket", async () => {
        const { sockets } = await control<{ sockets: unknown[] }>("GET", `/realtime/sockets?person=${me.person}`);
        return sockets.length > 0;
      });
      await control("POST", "/chat/hold-post", { conversation: cid, ms: 3000 });

      const answered = page.waitForResponse(
        (r) => r.url().includes(`/conversations/${cid}/messages`) && r.request().method() === "POST",
        { timeout: 30_000 },
      );
      const id = await call(page, (h, body) => h.send(body!), "held hello");
      await until("the stored copy", async () => {
        const shown = await call(page, (h) => h.messages());
        return shown.length === 1 && shown[0]!.status === null;
      });
      // It came by the realtime channel: the POST is still unanswered.
      expect(await postStatuses(cid)).toEqual([null]);
      await answered;
      // A later message shows only after the page has taken in what came before it, the held answer too.
      const later = await call(page, (h, body) => h.send(body!), "after the answer");
      const shown = await until("the later message stored", async () => {
        const now = await call(page, (h) => h.messages());
        return now.some((m) => m.id === later && m.status === null) && now;
      });
      expect(shown.map((m) => [m.id, m.status])).toEqual([[id, null], [later, null]]);
      const seen = await call(page, (h) => h.seen());
      expect(seen.copies[id]).toBe(1);
      expect(seen.copies[later]).toBe(1);
      expect(seen.most).toBe(2);
      await until("an empty outbox", async () => (await call(page, (h) => h.outboxRows())).length === 0);
    });
  });
});

describe("a browser killed right after the outbox saved", () => {
  interface Launched {
    process: ChildProcess;
    browser: Browser;
  }

  async function launchWithProfile(profile: string): Promise<Launched> {
    const child = spawn(
      chromiumPath,
      [
        "--headless",
        "--no-sandbox",
        "--disable-background-networking",
        "--no-first-run",
        "--disable-component-update",
        "--disable-sync",
        "--password-store=basic",
        "--remote-debugging-port=0",
        `--user-data-dir=${profile}`,
        "about:blank",
      ],
      // Its own process group: its renderers and helpers are killed with it.
      { stdio: ["ignore", "ignore", "pipe"], detached: true },
    );
    const endpoint = await new Promise<string>((resolve, reject) => {
      let text = "";
      const timer = setTimeout(() => reject(new Error("Chromium did not start: " + text)), 30_000);
      child.stderr!.on("data", (chunk: Buffer) => {
        text += chunk.toString();
        const match = /DevTools listening on (ws:\/\/\S+)/.exec(text);
        if (match) {
          clearTimeout(timer);
          resolve(match[1]!);
        }
      });
      child.once("exit", () => reject(new Error("Chromium ended: " + text)));
    });
    return { process: child, browser: await chromium.connectOverCDP(endpoint) };
  }

  // The whole browser at once, as in a crash; resolves once none of its processes
  // is left to write into the profile.
  async function killed(child: ChildProcess): Promise<void> {
    const exited = child.exitCode !== null || child.signalCode !== null ? Promise.resolve() : new Promise((r) => child.once("exit", r));
    await stopGroup(child.pid!, "SIGKILL");
    await exited;
  }

  it("finds the row on disk when the browser starts again", async () => {
    const profile = mkdtempSync(join(tmpdir(), "vorpin-outbox-profile-"));
    let first: Launched | null = null;
    let second: Launched | null = null;
    try {
      const cid = await newGroup();
      first = await launchWithProfile(profile);
      const page = await openChat(first.browser.contexts()[0]!, null);
      const me = await signedIn(page);
      const id = crypto.randomUUID();
      await call(page, (h, message, conversation) => h.saveOnly(message!, conversation!, "kept through a crash"), id, cid);
      await killed(first.process);

      second = await launchWithProfile(profile);
      const again = await openChat(second.browser.contexts()[0]!, null);
      const rows = await call(again, (h) => h.outboxRows());
      expect(rows.map((r) => [r.key, r.message.status])).toEqual([[JSON.stringify([me.uid, id]), "failed"]]);
    } finally {
      for (const launched of [first, second]) {
        if (!launched) continue;
        await launched.browser.close().catch(() => undefined);
        await killed(launched.process);
      }
      rmSync(profile, { recursive: true, force: true });
    }
  });
});
