// The status bar, the outbox and the chat cache of the product client inside the
// shell's WebKitGTK, signed in for real against the stand-in.
//
// No chat screen exists yet, so the message is sent the way a conversation sends
// it: the built outbox worker keeps the copy first, then the page posts it to the
// service, which answers 503. The copy is what the status bar counts.
//
// Rows are keyed by the sign-in uid; a message names its author by the person id
// (GET /me). The two differ, so a mix-up of them shows in the key texts.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { until } from "../../../test-support/until";
import { webFilesDir } from "./driver";
import { useDesktop } from "./fixture";
import { asPerson, controlBy, PAGE_TOKEN, reloadWindow, signInShell, startSignInStack, type SignInStack } from "./shell_sign_in";

const root = new URL("../../..", import.meta.url).pathname;
const shellVersion = /\bversion = "([^"]+)"/.exec(readFileSync(join(root, "desktop/manifest/manifest.cpp"), "utf8"))?.[1];
// The module workers the build ships, by name ("outbox" for assets/outbox.worker-<hash>.js).
const shippedWorkers = new Map<string, string>();
for (const f of readdirSync(join(webFilesDir(), "assets"))) {
  const name = /^(\w+)\.worker-[\w-]+\.js$/.exec(f)?.[1];
  if (name) shippedWorkers.set(name, `/assets/${f}`);
}

const desktop = useDesktop({ windowManager: true });
let stack: SignInStack;
const control = controlBy(() => stack.standIn);
let uid: string;
let person: { id: string; email: string };
let conversation: string;

interface OutboxRow {
  key: string;
  account: string;
  message: ReturnType<typeof draft>;
}

interface LoggedRequest {
  method: string;
  path: string;
  query: Record<string, string | string[]>;
  headers: Record<string, string | string[]>;
  status: number;
  fault_id: string | null;
}

// A new message of mine as a conversation makes it before sending.
function draft(conversationId: string, body: string) {
  return {
    id: crypto.randomUUID(),
    seq: Number.MAX_SAFE_INTEGER,
    conversation_id: conversationId,
    author_id: person.id,
    author_name: "Desk",
    author_avatar: null,
    author_kind: "person",
    agent_face: null,
    agent_model: null,
    body,
    reply_to: null,
    reply_body: null,
    reply_author: null,
    reply_deleted: false,
    created_at: new Date().toISOString(),
    edited_at: null,
    deleted_at: null,
    attachments: [] as Record<string, unknown>[],
    reactions: [],
    actions: [],
    status: "sending",
  };
}

// Page-side: every row of a store that `keep` lets through, or null while the
// database does not exist (opening it must not create it under its owner).
function storeRows(database: string, store: string, keep = "(row) => true"): string {
  return `
  return await new Promise((resolve, reject) => {
    const open = indexedDB.open(${JSON.stringify(database)});
    open.onupgradeneeded = () => open.transaction.abort();
    open.onerror = () => (open.error?.name === "AbortError" ? resolve(null) : reject(open.error));
    open.onsuccess = () => {
      const all = open.result.transaction(${JSON.stringify(store)}).objectStore(${JSON.stringify(store)}).getAll();
      all.onerror = () => reject(all.error);
      all.onsuccess = () => (open.result.close(), resolve(all.result.filter(${keep})));
    };
  });`;
}

const OUTBOX_ROWS = storeRows("vorpin.outbox.v1", "messages");

// Page-side: `message` saved through the built outbox worker; done once the worker answered.
const SAVE = `
  const worker = new Worker(${JSON.stringify(shippedWorkers.get("outbox") ?? "/assets/no-outbox-worker.js")}, { type: "module", name: "outbox" });
  try {
    const reply = await new Promise((resolve, reject) => {
      worker.onerror = () => reject(new Error("the outbox worker failed"));
      worker.onmessage = (e) => resolve(e.data);
      worker.postMessage({ request: 1, op: "save", account: localStorage.getItem("vorpin.session"), person: message.author_id, message });
    });
    if (reply.error !== undefined) throw new Error(reply.error);
  } finally {
    worker.terminate();
  }`;

const barText = () => stack.app.evalIn<string | null>("main", `return document.querySelector('footer[aria-label="Vorpin status"]')?.innerText ?? null`);

function waitForBar(what: string, test: (text: string) => boolean, timeoutMs = 60_000): Promise<string> {
  return until(`the status bar to read ${what}`, async () => {
    const text = await barText();
    return text !== null && test(text) && text;
  }, timeoutMs);
}


// As the signed-in person, from the main window's page.
const asMe = <T>(method: string, path: string) => asPerson<T>(stack.app, stack.standIn.apiOrigin, method, path);

beforeAll(async () => {
  stack = await startSignInStack(desktop);
  uid = await signInShell(stack);
  const me = await asMe<{ id: string; email: string }>("GET", "/me");
  expect(me.status).toBe(200);
  person = me.body;
  // Every key text below would hide a mix-up of the two if they were equal.
  expect(uid).toMatch(/\S/);
  expect(person.id).toMatch(/\S/);
  expect(uid).not.toBe(person.id);
}, 300_000);

describe("the shell's status bar", () => {
  it("reads Connected while the realtime socket is up, Reconnecting while it cannot be, and the shell's version", async () => {
    expect(shellVersion).toMatch(/^\d+\.\d+\.\d+/);
    await waitForBar("Connected", (t) => t.includes("Connected"));
    const { sockets } = (await control(`/realtime/sockets?person=${encodeURIComponent(person.id)}`)) as {
      sockets: { authenticated: boolean; origin: string }[];
    };
    expect(sockets.filter((s) => s.authenticated).map((s) => s.origin)).toContain("vorpin-app://localhost");

    // No new socket is let in for a while; the open one is closed.
    await control("/realtime/refuse", { ms: 15_000 });
    await control("/realtime/close", { person: person.id });
    await waitForBar("Reconnecting", (t) => t.includes("Reconnecting"), 12_000);
    const text = await waitForBar("Connected again", (t) => t.includes("Connected"));

    const lines = text.split("\n").map((l) => l.trim()).filter(Boolean);
    expect(lines).toContain("Vorpin " + shellVersion);
    expect(lines).toContain("Feedback");
  });

  it("starts the module workers the build ships, each opening its database, without a content-policy refusal", async () => {
    expect([...shippedWorkers.keys()].sort()).toEqual(["chatCache", "outbox", "picture", "report", "taskStore"]);
    // An account of its own, so the probe's list row never mixes with the person's.
    const probeAccount = `probe-${crypto.randomUUID()}`;
    const nonce = crypto.randomUUID();
    // A round trip per worker: it loaded, opened its database and answered every request.
    // `messages`: how many the worker sends in all, when it also speaks unasked.
    // `made`: the asks as page script, for what JSON cannot carry (a bitmap).
    const probes: Record<string, { ask: Record<string, unknown>[]; made?: string; messages?: number; check(replies: unknown[]): void }> = {
      // A picture put together from one band, PNG bytes out (the bytes come back through
      // the page's answer as {}; a failure would be null). The worker answers with bytes:
      // this web view does not hand a worker's Blob to the page.
      picture: {
        ask: [{}, {}, {}],
        made: `[{ kind: "start", w: 2, h: 2 }, { kind: "band", bitmap: await createImageBitmap(new ImageData(2, 2)), y: 0 }, { kind: "finish", type: "image/png" }]`,
        messages: 2,
        check: (replies) => expect(replies).toEqual([{ kind: "started", ok: true }, { kind: "finished", bytes: {} }]),
      },
      // One report page drawn and encoded (its bytes come back as {}).
      report: {
        ask: [{
          report: { weeks: ["2026-12-14"], made: [1], finished: [0], median: null, open: 1, late: 0, done30: 0, people: [], total: 1, scopeLabel: "Main", author: "Probe" },
          pages: [[{ who: null, name: "Nobody yet", printed: "Nobody yet", open: 1, late: 0 }]],
          generated: "Dec 17, 2026",
          type: "image/png",
        }],
        check: (replies) => expect(replies).toEqual([{ kind: "page", index: 0, bytes: {} }]),
      },
      outbox: {
        ask: [{ request: 1, op: "count", account: uid }],
        check: (replies) => expect(replies).toEqual([{ request: 1, result: 0 }]),
      },
      // Its failures answer null, so only a snapshot read back shows its database works.
      chatCache: {
        ask: [
          { id: 1, op: "writeList", account: probeAccount, cid: "probe", snapshot: { nonce } },
          { id: 2, op: "readList", account: probeAccount, cid: "probe" },
          { id: 3, op: "clearLists", account: probeAccount },
          { id: 4, op: "readList", account: probeAccount, cid: "probe" },
        ],
        check: (replies) =>
          expect(replies).toEqual([
            { id: 1, result: null },
            { id: 2, result: { key: JSON.stringify([probeAccount, "probe"]), account: probeAccount, at: expect.any(Number), snapshot: { nonce } } },
            { id: 3, result: null },
            { id: 4, result: null },
          ]),
      },
      // A write and a clear are announced unasked before their answers; the read gives the row back.
      taskStore: {
        ask: [
          { id: 1, op: "write", account: probeAccount, project: "probe", scope: "all",
            data: { stages: [], tasks: [{ id: nonce, title: "probe", archived_at: null, sub_project_id: null }], people: [], fields: [], labels: [], sub_projects: [] } },
          { id: 2, op: "read", account: probeAccount, project: "probe", scope: "all" },
          { id: 3, op: "clear", account: probeAccount },
        ],
        messages: 5,
        check: (replies) =>
          expect(replies).toEqual([
            { changed: true, account: probeAccount, project: "probe", scope: "all", written: 1 },
            { id: 1, value: true },
            { id: 2, value: { stages: [], people: [], fields: [], labels: [], sub_projects: [], tasks: [{ id: nonce, title: "probe", archived_at: null, sub_project_id: null }] } },
            { cleared: true, account: probeAccount },
            { id: 3, value: null },
          ]),
      },
    };
    for (const [name, url] of shippedWorkers) {
      const probe = probes[name];
      expect(probe, `a probe for the shipped worker ${name}`).toBeDefined();
      const outcome = await stack.app.evalIn<{ replies: unknown[]; violations: string[]; errors: string[] }>(
        "main",
        `const violations = [];
         const errors = [];
         const replies = [];
         const ask = ${probe!.made ?? JSON.stringify(probe!.ask)};
         const expected = ${probe!.messages ?? probe!.ask.length};
         const onViolation = (e) => violations.push(e.violatedDirective + " " + e.blockedURI);
         document.addEventListener("securitypolicyviolation", onViolation);
         const worker = new Worker(${JSON.stringify(url)}, { type: "module", name: "probe" });
         try {
           await new Promise((resolve) => {
             worker.onerror = (e) => (errors.push(String(e.message ?? "error")), resolve());
             worker.onmessageerror = () => (errors.push("messageerror"), resolve());
             worker.onmessage = (e) => (replies.push(e.data), replies.length === expected && resolve());
             for (const m of ask) worker.postMessage(m);
             setTimeout(resolve, 20000);
           });
           return { replies, violations, errors };
         } finally {
           worker.terminate();
           document.removeEventListener("securitypolicyviolation", onViolation);
         }`,
      );
      expect({ violations: outcome.violations, errors: outcome.errors }, name).toEqual({ violations: [], errors: [] });
      probe!.check(outcome.replies);
    }
  });

  it("shows the main window's background sync: Syncing chats and tasks while a thread downloads, then Chats and tasks synced", async () => {
    // The person joins a workspace, where a chat of 250 messages waits.
    const joined = await asMe("POST", "/invites/demo-invite-studio-open/accept");
    expect(joined.status).toBe(200);
    const { id: chat } = (await control("/chat/conversations", {
      workspace: "studio",
      kind: "group",
      name: "Sync check",
      members: [person.email, "olivia"],
    })) as { id: string };
    await control("/chat/messages", { conversation: chat, author: "olivia", count: 250 });
    // The first sync call of that chat is held, so the busy state lasts long enough to be seen.
    await control("/faults", { method: "GET", path: `/conversations/${chat}/sync`, delay_ms: 6_000 });
    await control("/requests?clear=1");

    // A new page loads the new workspace list, and the sync starts over with it.
    await reloadWindow(stack.app, "main");
    await waitForBar("Syncing chats and tasks", (t) => t.includes("Syncing chats and tasks"));

    const steps = await until("the chat's first cursor call", async () => {
      const { requests } = (await control(`/requests?path=${encodeURIComponent(`/conversations/${chat}/*`)}`)) as { requests: LoggedRequest[] };
      const gets = requests.filter((r) => r.method === "GET");
      const named = gets.map((r) => {
        const query = new URLSearchParams(Object.entries(r.query).flatMap(([k, v]) => (Array.isArray(v) ? v : [v]).map((x): [string, string] => [k, x])));
        if (r.path.endsWith("/sync")) return query.has("cursor") ? "cursor" : "baseline";
        return `messages ${query.toString()}`;
      });
      return named.includes("cursor") && { named, gets };
    });
    // The one baseline, three pages of 100 after it, then only cursor deltas.
    expect(steps.named.slice(0, 5)).toEqual([
      "baseline",
      "messages after_seq=0&limit=100",
      "messages after_seq=100&limit=100",
      "messages after_seq=200&limit=100",
      "cursor",
    ]);
    expect(steps.named.slice(5).filter((s) => s !== "cursor")).toEqual([]);
    expect(steps.gets.map((r) => r.status).every((s) => s === 200)).toBe(true);
    // It came from the shell's page origin, and the held call was the baseline.
    expect(steps.gets[0]!.headers.origin).toBe("vorpin-app://localhost");
    expect(steps.gets[0]!.fault_id).toEqual(expect.any(String));

    const rows = await until("250 stored messages of the chat", async () => {
      const found = await stack.app.evalIn<{ key: string; account: string; cid: string; seq: number; message: { id: string } }[] | null>(
        "main",
        storeRows("vorpin.messageStore.v1", "messages", `(row) => row.cid === ${JSON.stringify(chat)}`),
      );
      return found?.length === 250 && found;
    });
    expect(rows.every((r) => r.account === uid && r.key === JSON.stringify([uid, chat, r.message.id]))).toBe(true);
    expect(rows.map((r) => r.seq).sort((a, b) => a - b)).toEqual(Array.from({ length: 250 }, (_, i) => i + 1));

    // The task sync of the same window has stored the workspaces' lists as well.
    const text = await waitForBar("Chats and tasks synced", (t) => t.includes("Chats and tasks synced"));
    expect(text).not.toContain("Sync needs attention");
    const tasks = await stack.app.evalIn<{ account: string }[] | null>("main", storeRows("vorpin.taskStore.v1", "tasks", "() => true"));
    expect(tasks!.length).toBeGreaterThan(0);
    expect(tasks!.every((row) => row.account === uid)).toBe(true);
  });

  it("counts a message the service refused as queued, also after the window reloads", async () => {
    ({ id: conversation } = (await control("/chat/conversations", {
      workspace: "studio",
      kind: "group",
      name: "Outbox check",
      members: [person.email, "olivia"],
    })) as { id: string });
    await control("/faults", { method: "POST", path: `/conversations/${conversation}/messages`, status: 503 });

    const message = draft(conversation, "hello outbox");
    // Its links expire, so the kept copy drops them.
    message.attachments = [
      { id: crypto.randomUUID(), name: "plan.pdf", kind: "document", mime: "application/pdf", bytes: 1200, width: null, height: null,
        duration_ms: null, peaks: null, url: "http://127.0.0.1:8787/files/plan.pdf?sig=x", thumb_url: "http://127.0.0.1:8787/thumbs/plan.png?sig=x" },
    ];
    // Kept on the device first, then posted.
    const status = await stack.app.evalIn<number>(
      "main",
      `${PAGE_TOKEN}
       const message = ${JSON.stringify(message)};
       ${SAVE}
       const answer = await fetch(${JSON.stringify(stack.standIn.apiOrigin)} + "/api/v1/conversations/" + message.conversation_id + "/messages", {
         method: "POST",
         headers: { Authorization: "Bearer " + token, "Content-Type": "application/json" },
         body: JSON.stringify({ id: message.id, body: message.body, reply_to: null, attachments: [] }),
       });
       return answer.status;`,
    );
    expect(status).toBe(503);
    const { conversations } = (await control("/chat/conversations?workspace=studio")) as { conversations: { id: string; message_count: number }[] };
    expect(conversations.find((c) => c.id === conversation)?.message_count).toBe(0);

    const rows = await stack.app.evalIn<OutboxRow[]>("main", OUTBOX_ROWS);
    expect(rows).toEqual([
      {
        key: JSON.stringify([uid, message.id]),
        account: uid,
        message: { ...message, status: "failed", attachments: [{ ...message.attachments[0], url: null, thumb_url: null }] },
      },
    ]);

    await waitForBar("1 message queued", (t) => t.includes("1 message queued"));

    await reloadWindow(stack.app, "main");
    await waitForBar("1 message queued after the reload", (t) => t.includes("1 message queued"));
    expect(await stack.app.evalIn("main", OUTBOX_ROWS)).toHaveLength(1);
  });

  it("keeps a copy whose save had answered through a crash of the whole shell", async () => {
    const message = draft(conversation, "saved before the crash");
    await stack.app.evalIn("main", `const message = ${JSON.stringify(message)}; ${SAVE} return true;`);
    await stack.relaunch("SIGKILL");

    await waitForBar("2 messages queued", (t) => t.includes("2 messages queued"));
    const rows = await stack.app.evalIn<OutboxRow[]>("main", OUTBOX_ROWS);
    expect(rows.map((r) => r.key)).toContain(JSON.stringify([uid, message.id]));
    expect(rows).toHaveLength(2);
  });

  it("drops the queued messages and the cached thread of a chat that answers 403", async () => {
    const cached = storeRows("vorpin.messageStore.v1", "threads", `(row) => row.cid === ${JSON.stringify(conversation)}`);
    // Discovered and synced since the reload above.
    await until("the chat's cached thread", async () => ((await stack.app.evalIn<unknown[] | null>("main", cached)) ?? []).length > 0);
    await control("/faults", { method: "GET", path: `/conversations/${conversation}/*`, status: 403, count: 1000 });
    // A new connection makes the sync step every chat it knows.
    await control("/realtime/close", { person: person.id });

    // The bar may read "Connected" before the new connection's sync has reached the chat: wait for the rows.
    await until("the chat's queued messages and cached thread gone", async () => {
      const queued = (await stack.app.evalIn<unknown[] | null>("main", OUTBOX_ROWS)) ?? [];
      const thread = (await stack.app.evalIn<unknown[] | null>("main", cached)) ?? [];
      return (queued.length === 0 && thread.length === 0) || undefined;
    }, 30_000);
    const text = await waitForBar("no queued messages", (t) => t.includes("Connected") && !t.includes("queued"));
    expect(text).not.toContain("Sync needs attention");
  });
});
