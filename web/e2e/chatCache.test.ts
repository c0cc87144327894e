// The chat cache worker in Debian's Chromium against the stand-in: paged sync
// from empty, a forgotten cursor, a conversation that answers 403, and a
// worker ended with a request still waiting.
import type { Browser, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { launchChromium, until } from "./browser";
import { startDevStack, type DevStack } from "./devStack";
import { controlCalls, MINA, signInSeed } from "./standInCalls";

interface Session {
  base: string;
  token: string;
  uid: string;
  person: string;
}

interface SyncStep {
  saved?: boolean;
  more?: boolean;
  count?: number;
  cancelled?: boolean;
}

interface Harness {
  countRows(account: string, cid: string): Promise<number>;
  read(account: string, cid: string): Promise<{ messages: unknown[]; hasMore: boolean } | null>;
  page(s: Session, cid: string): Promise<SyncStep | null>;
  syncAll(s: Session, cid: string): Promise<SyncStep[]>;
  startHeld(s: Session, cid: string): void;
  waiting(): number;
  endWorker(): void;
  held(): Promise<unknown>;
  startBackground(s: Session, project: string): void;
  advance(seconds: number): Promise<void>;
  stopBackground(): void;
}

interface LoggedRequest {
  method: string;
  path: string;
  query: Record<string, string | string[]>;
  body: unknown;
  status: number | null;
}

const WORKSPACE = "studio";

let stack: DevStack;
let browser: Browser;
let page: Page;
let session: Session;
let workspaceKey: string;

const control = controlCalls(() => stack.service);

/** Mina signs in with the Auth emulator, as the client would. */
async function signIn(): Promise<Session> {
  return { base: stack.service.apiOrigin, ...(await signInSeed(stack.service, MINA)) };
}

/** A group of Mina and Olivia with `count` messages by Olivia, and `mine` more by Mina after them. */
async function newChat(name: string, count: number, mine = 0): Promise<string> {
  const { id } = await control<{ id: string }>("POST", "/chat/conversations", {
    workspace: WORKSPACE,
    kind: "group",
    name: `${name} ${crypto.randomUUID().slice(0, 8)}`,
    members: ["mina", "olivia"],
  });
  if (count > 0) await control("POST", "/chat/messages", { conversation: id, author: "olivia", count });
  if (mine > 0) await control("POST", "/chat/messages", { conversation: id, author: "mina", count: mine });
  return id;
}

async function requestsOf(cid: string): Promise<LoggedRequest[]> {
  const { requests } = await control<{ requests: LoggedRequest[] }>(
    "GET",
    `/requests?path=${encodeURIComponent(`/conversations/${cid}/*`)}`,
  );
  // Preflights are the browser's, not the client's.
  return requests.filter((r) => r.method !== "OPTIONS");
}

/** The client's calls of a conversation as "METHOD path?query", without the API base. */
async function callsOf(cid: string): Promise<string[]> {
  return (await requestsOf(cid)).map((r) => {
    const query = new URLSearchParams(Object.entries(r.query).flatMap(([k, v]) => (Array.isArray(v) ? v : [v]).map((x) => [k, x]))).toString();
    const path = r.path.replace(/^\/api\/v1/, "").replace(`/conversations/${cid}`, "");
    return `${r.method} ${path}${query ? "?" + decodeURIComponent(query) : ""}`;
  });
}

function call<T>(method: keyof Harness, ...args: unknown[]): Promise<T> {
  return page.evaluate(
    ([name, values]) => {
      const h = (window as unknown as { chatHarness: Record<string, (...a: unknown[]) => unknown> }).chatHarness;
      return h[name as string]!(...(values as unknown[])) as Promise<never>;
    },
    [method, args] as const,
  ) as Promise<T>;
}

beforeAll(async () => {
  stack = await startDevStack({
    name: "chat cache stack",
    settings: (s) => ({ VITE_API_ORIGIN: s.apiOrigin }),
    optimizeDeps: { entries: ["e2e/chatCachePage.ts", "src/chat/cache/chatCache.worker.ts"] },
  });
  browser = await launchChromium();
  page = await browser.newPage();
  await page.route(/\/src\/main\.tsx(?:\?.*)?$/, (route) =>
    route.fulfill({ contentType: "text/javascript", body: 'import "/e2e/chatCachePage.ts";' }),
  );
  await page.goto(stack.webOrigin + "/");
  await until("the test page", () => page.evaluate(() => document.querySelector("#ready") !== null), 60_000);
  session = await signIn();
  // Discovery walks workspaces by their short id, as the workspace list gives it.
  const listed = await fetch(`${session.base}/api/v1/projects`, { headers: { Authorization: "Bearer " + session.token } });
  const { projects } = (await listed.json()) as { projects: { short_id: string; name: string }[] };
  workspaceKey = projects.find((p) => p.name === "Harbor Lights Studio")!.short_id;
}, 180_000);

afterAll(async () => {
  await browser?.close();
  await stack?.stop();
});

afterEach(async () => {
  await call("stopBackground");
  await control("DELETE", "/faults");
});

describe("sync from empty", () => {
  it("makes one baseline call, three pages of 100 and one cursor call, and stores 250 rows under the uid", async () => {
    const cid = await newChat("Big", 250);
    const results = await call<SyncStep[]>("syncAll", session, cid);
    const calls = await callsOf(cid);
    expect(calls.map((c) => c.replace(/cursor=[^&]+/, "cursor=C"))).toEqual([
      "GET /sync",
      "GET /messages?after_seq=0&limit=100",
      "GET /messages?after_seq=100&limit=100",
      "GET /messages?after_seq=200&limit=100",
      "GET /sync?cursor=C",
    ]);
    expect(results.map((r) => r.count)).toEqual([100, 100, 50, 0]);
    expect(await call("countRows", session.uid, cid)).toBe(250);
    const opened = await call<{ messages: { seq: number }[]; hasMore: boolean }>("read", session.uid, cid);
    expect(opened.messages.map((m) => m.seq)).toEqual(Array.from({ length: 100 }, (_, i) => 151 + i));
    expect(opened.hasMore).toBe(true);
  });

  it("a cursor the service no longer knows starts again from a new baseline", async () => {
    const cid = await newChat("Cursor", 5);
    await call("syncAll", session, cid);
    await control("DELETE", "/requests");
    expect((await control<{ forgotten: number }>("DELETE", `/chat/cursors?conversation=${cid}`)).forgotten).toBeGreaterThan(0);

    expect(await call("page", session, cid)).toMatchObject({ saved: true, more: true, count: 5 });
    const calls = await requestsOf(cid);
    expect(calls.map((r) => [r.path.replace(/.*\/conversations\/[^/]+/, ""), r.status, r.query.cursor !== undefined])).toEqual([
      ["/sync", 400, true],
      ["/sync", 200, false],
      ["/messages", 200, false],
    ]);
    expect(await call("countRows", session.uid, cid)).toBe(5);
    // The new bootstrap ends and follows the new cursor.
    expect((await call<SyncStep[]>("syncAll", session, cid)).at(-1)).toMatchObject({ saved: true, more: false, count: 0 });
  });
});

it("a 403 removes the thread, and the background sync does not ask for it again within 60 seconds", async () => {
  const gone = await newChat("Gone", 3);
  // Three by Olivia, then one of Mina's own, which needs no delivered mark.
  const kept = await newChat("Kept", 3, 1);
  await call("syncAll", session, gone);
  expect(await call("countRows", session.uid, gone)).toBe(3);
  // Opened once, so the window's memory holds it too.
  expect((await call<{ messages: unknown[] }>("read", session.uid, gone)).messages).toHaveLength(3);
  await control("POST", "/faults", { path: `/conversations/${gone}/*`, status: 403, count: 1000 });
  await control("DELETE", "/requests");

  await call("startBackground", session, workspaceKey);
  await until("the first round", async () => (await requestsOf(gone)).length > 0 && (await call<number>("countRows", session.uid, kept)) === 4);
  await until("the thread's removal", async () => (await call("read", session.uid, gone)) === null);
  expect(await call("countRows", session.uid, gone)).toBe(0);
  await until("the delivered mark", async () => (await requestsOf(kept)).some((r) => r.path.endsWith("/delivered") && r.status === 204));
  expect((await requestsOf(kept)).filter((r) => r.path.endsWith("/delivered")).map((r) => r.body)).toEqual([{ seq: 3 }]);

  const asked = (await requestsOf(gone)).length;
  const keptBefore = (await requestsOf(kept)).length;
  // Focus makes every known conversation due: the engine is alive, yet leaves the refused one alone.
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await call("advance", 60);
  expect((await requestsOf(gone)).length).toBe(asked);
  expect((await requestsOf(kept)).length).toBeGreaterThan(keptBefore);
});

it("a worker ended with a request waiting answers it with null, and the next request works", async () => {
  const cid = await newChat("Slow", 2);
  await control("POST", "/faults", { method: "GET", path: `/conversations/${cid}/sync`, hang: true });
  await call("startHeld", session, cid);
  await until("the held request", async () => (await requestsOf(cid)).length === 1);
  expect(await call("waiting")).toBe(1);
  await call("endWorker");
  expect(await call("held")).toBeNull();
  expect(await call("waiting")).toBe(0);
  expect(await call("page", session, cid)).toMatchObject({ saved: true, count: 2 });
  expect(await call("countRows", session.uid, cid)).toBe(2);
});
