// The conversation view on its real route inside the workspace frame, in Debian's
// Chromium against the stand-in: opening and paging, jumps, the read position,
// "New messages", the composer with its drafts, completion, typing and files.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { WebSocket } from "ws";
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
    await saveScreen(page, "conversation-failed", { audit: false });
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
  browser = await launchChromium({ fakeMedia: true });
  mina = await signInSeed(stack.service, MINA);
  await as(mina, "PATCH", "/me", { product_news: false });
  context = await browser.newContext({ viewport: SCREEN_SIZES[0] });
  page = await appPage(context);
  page.on("console", (m) => m.type() === "error" && !/vite|24678/.test(m.text()) && process.stderr.write(`page: ${m.text()}\n`));
  page.on("pageerror", (e) => !/WebSocket closed/.test(e.message) && process.stderr.write(`page error: ${e.message}\n`));
  await signInApp(page, stack, MINA);
}, 240_000);

afterEach(async (ctx) => {
  if (ctx.task.result?.state === "fail") await saveScreen(page, "failed-" + ctx.task.name.slice(0, 30).replace(/\W+/g, "-"), { audit: false });
});

afterAll(async () => {
  await browser?.close();
  await stack?.stop();
});

const list = () => page.getByTestId("message-list");
const row = (id: string) => page.locator(`[data-row-id="${id}"]`);
const box = () => page.locator(".composer-box");

async function seqIds(cid: string): Promise<Map<number, string>> {
  const ids = new Map<number, string>();
  let before: number | null = null;
  for (;;) {
    const pageOf: { messages: { id: string; seq: number }[]; has_more: boolean } = await as(mina, "GET", `/conversations/${cid}/messages?limit=100${before ? `&before_seq=${before}` : ""}`);
    for (const m of pageOf.messages) ids.set(m.seq, m.id);
    if (!pageOf.has_more || pageOf.messages.length === 0) return ids;
    before = pageOf.messages[0]!.seq;
  }
}

async function ready(): Promise<void> {
  await until("the chat", async () => (await page.locator(".conversation-view").getAttribute("data-state")) === "ready", 30_000);
}

async function paste(data: Record<string, string>): Promise<void> {
  await box().evaluate((el, items) => {
    const transfer = new DataTransfer();
    for (const [type, value] of Object.entries(items)) transfer.setData(type, value);
    el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true }));
  }, data);
}

describe("opening and reading", () => {
  it("opens on its route inside the workspace frame at the newest messages, and scrolling up pages older ones in without moving the view", async () => {
    const cid = await group(["mina", "olivia", "adam"]);
    // The device's background sync would bring the whole chat before it opens, leaving
    // nothing to page: refused its start, it leaves the older messages to the scroll.
    // The page learns of the chat only on opening, so the refusal is in place first.
    await control("POST", "/faults", { method: "GET", path: `/conversations/${cid}/sync`, status: 503, count: 1000 });
    await control("POST", "/chat/messages", { conversation: cid, author: "olivia", count: 220 });
    await openChat(cid);
    try {
      await page.getByTestId("message-list").getByText("Message 220", { exact: true }).waitFor({ timeout: 15_000 });
    } catch (e) {
      const asked = (await requests(`/api/v1/conversations/${cid}`)).map((r) => `${r.method} ${r.path} ${JSON.stringify(r.query)} ${r.status}`);
      process.stderr.write(asked.join("\n") + "\n");
      process.stderr.write(JSON.stringify(await page.evaluate(() => [...document.querySelectorAll("[data-seq]")].map((e) => (e as HTMLElement).dataset.seq))) + "\n");
      throw e;
    }
    await ready();
    await shots("conversation");
    // Older pages go in above while the message at the top stays where it was.
    // First a stop just short of where paging starts, until the rows there are drawn
    // and measured: right after the jump the list may still hold the rows drawn for the
    // old position, far below, and rows measured late move the others.
    // The list scrolled to a place, and its top row on screen read in the same task.
    const topRowAt = (to: number) => list().evaluate((el, at) => {
      if (el.scrollTop !== at) el.scrollTop = at;
      const b = el.getBoundingClientRect();
      const row = [...el.querySelectorAll<HTMLElement>("[data-seq]")].find((r) => {
        const a = r.getBoundingClientRect();
        return a.bottom > b.top + 1 && a.top < b.bottom;
      });
      return row ? { seq: row.dataset.seq!, y: row.getBoundingClientRect().top, scrollTop: el.scrollTop } : null;
    }, to);
    const asked = async () => (await requests(`/api/v1/conversations/${cid}/messages`)).filter((r) => r.query.before_seq && r.query.limit === "50").length;
    const pagesBefore = await asked();
    let last = "";
    await until("the rows short of the top, drawn and still", async () => {
      const now = await topRowAt(260);
      const key = JSON.stringify(now);
      const still = now?.scrollTop === 260 && key === last;
      last = key;
      return still;
    }, 15_000);
    expect(await asked()).toBe(pagesBefore);
    // Then into the paging zone: no page can have come in between the scroll and the read.
    const first = await topRowAt(160);
    if (!first) throw new Error("no row on screen");
    await until("an older page", async () => (await asked()) > pagesBefore);
    // The newest page only, then the older page is in once rows from before the top one
    // are drawn above it (the list draws a few rows beyond the window). Its height is no
    // sign: rows measured after the jump may make it shorter than it was estimated.
    expect(Number(first.seq)).toBeGreaterThan(150);
    await until(
      "the older page in the list",
      () => list().evaluate((el, top) => [...el.querySelectorAll<HTMLElement>("[data-seq]")].some((r) => Number(r.dataset.seq) < top), Number(first.seq)),
      30_000,
    );
    // Read once the drawn rows hold still: the row that was at the top is where it was,
    // not pushed down (and out of the drawn rows) by the page above it.
    let before = "";
    const settled = await until("the list to hold still", async () => {
      const now = await list().evaluate((el, seq) => {
        const rows = [...el.querySelectorAll<HTMLElement>("[data-seq]")];
        const row = rows.find((r) => r.dataset.seq === seq);
        return { y: row ? row.getBoundingClientRect().top : null, drawn: rows.map((r) => `${r.dataset.seq}@${r.getBoundingClientRect().top}`).join(" ") };
      }, first.seq);
      const key = JSON.stringify(now);
      const still = key === before;
      before = key;
      return still && now;
    }, 10_000);
    expect(settled.y, `message ${first.seq}, at the top before, among the rows drawn after`).not.toBeNull();
    expect(Math.abs(settled.y! - first.y)).toBeLessThanOrEqual(1);
    // Only the rows near the window are in the page, however long the chat.
    expect(await page.locator(".conversation-row").count()).toBeLessThan(60);
  });

  it("follows a link to message 5 of 400, asking each older page once, and flashes it; the read position stays with what was seen", async () => {
    const cid = await group(["mina", "olivia"]);
    await control("POST", "/chat/messages", { conversation: cid, author: "olivia", count: 400 });
    const ids = await seqIds(cid);
    await openChat(cid, `?message=${ids.get(5)}`);
    await row(ids.get(5)!).waitFor({ timeout: 30_000 });
    await until("the flash", async () => (await row(ids.get(5)!).getAttribute("class"))?.includes("flash"), 5_000).catch(() => undefined);
    expect(await row(ids.get(5)!).isVisible()).toBe(true);
    // Each older page once: 351, 301, ... down to the page holding 5.
    // The client pages by 50; the test's own look-ups above by 100.
    const asked = (await requests(`/api/v1/conversations/${cid}/messages`)).flatMap((r) => (r.query.before_seq && r.query.limit === "50" ? [r.query.before_seq] : []));
    expect(asked.length).toBeGreaterThanOrEqual(4);
    expect(new Set(asked).size, asked.join(" ")).toBe(asked.length);
    await page.waitForTimeout(800);
    const shown = await list().evaluate((el) => {
      const b = el.getBoundingClientRect();
      return Math.max(0, ...[...el.querySelectorAll<HTMLElement>("[data-seq]")]
        .filter((r) => { const a = r.getBoundingClientRect(); return a.bottom > b.top && a.top < b.bottom; })
        .map((r) => Number(r.dataset.seq)));
    });
    const reads = (await requests(`/api/v1/conversations/${cid}/read`)).map((r) => Number(r.body?.seq ?? 0));
    expect(shown).toBeLessThan(40);
    expect(Math.max(0, ...reads)).toBeLessThanOrEqual(shown);
    await shots("conversation-jump");
  });

  it("jumps to an unseen mention 300 messages back through a window around it, and marks it seen only once it was on screen", async () => {
    const cid = await group(["mina", "olivia"]);
    const me = (await as(mina, "GET", "/me")) as { name?: string; me?: { name: string } };
    await control("POST", "/chat/messages", { conversation: cid, author: "olivia", count: 40 });
    const mention = await control<{ id: string; seq: number }>("POST", "/chat/message", { conversation: cid, author: "olivia", body: `@${me.name ?? me.me!.name} can you check the numbers?` });
    await control("POST", "/chat/messages", { conversation: cid, author: "olivia", count: 300 });
    await openChat(cid);
    await ready();
    const bar = page.getByRole("button", { name: /^Mentioned above/ });
    await bar.waitFor({ timeout: 60_000 });
    const seen = () => requests(`/api/v1/conversations/${cid}/mentions/${mention.id}/seen`);
    expect(await seen()).toHaveLength(0);
    await shots("conversation-mention-bar");
    // The pictures take long on a busy machine: the bar is looked for again, and if it went, the
    // failure says what the page and the service had done meanwhile.
    await bar.waitFor({ timeout: 60_000 }).catch(async (e) => {
      const asked = (await requests(`/api/v1/conversations/${cid}/*`)).map((r) => `${r.method} ${r.path.split(cid)[1]} ${JSON.stringify(r.query)} ${r.status}`);
      const view = await page.evaluate((id) => {
        const list = document.querySelector<HTMLElement>('[data-testid="message-list"]');
        return {
          state: document.querySelector(".conversation-view")?.getAttribute("data-state"),
          bar: document.querySelector(".mention-jump")?.textContent ?? null,
          scroll: list ? [list.scrollTop, list.scrollHeight, list.clientHeight] : null,
          mentionDrawn: !!document.querySelector(`[data-message-id="${id}"]`),
        };
      }, mention.id);
      throw new Error(`the bar went: ${JSON.stringify(view)}; asked since the chat opened: ${asked.slice(-30).join("; ")}`, { cause: e });
    });
    await bar.click();
    await row(mention.id).waitFor({ timeout: 30_000 });
    await page.getByRole("button", { name: "Load earlier messages" }).waitFor();
    await page.getByRole("button", { name: "Load later messages" }).waitFor();
    await page.getByRole("button", { name: "Back to latest" }).waitFor();
    // The window: 25 before the mention and 25 from it, asked for by seq.
    const windows = (await requests(`/api/v1/conversations/${cid}/messages`)).filter((r) => r.query.window === "true");
    expect([...new Set(windows.map((r) => `${r.query.before_seq ? "before" : "after"} ${r.query.before_seq ?? r.query.after_seq}`))].sort())
      .toEqual([`after ${mention.seq}`, `before ${mention.seq + 1}`]);
    await until("the seen mark", async () => (await seen()).length > 0, 30_000);
    await until("the bar to go", async () => (await bar.count()) === 0, 30_000);
    await shots("conversation-mention-window");
    await page.getByRole("button", { name: "Back to latest" }).click();
    await until("the latest messages", async () => (await page.getByRole("button", { name: "Load earlier messages" }).count()) === 0, 30_000);
  });

  it("says a deleted target is unavailable once the history is exhausted", async () => {
    const cid = await group(["mina", "olivia"]);
    await control("POST", "/chat/messages", { conversation: cid, author: "olivia", count: 60 });
    const gone = (await as(mina, "POST", `/conversations/${cid}/messages`, { id: crypto.randomUUID(), body: "soon gone", reply_to: null, attachments: [] })).message;
    await as(mina, "DELETE", `/messages/${gone.id}`);
    await openChat(cid, `?message=${crypto.randomUUID()}`);
    await page.getByText("That message is unavailable in this chat.").waitFor({ timeout: 30_000 });
  });

  it("shows New messages for someone else's message while scrolled up, without moving the view; my own scrolls to it", async () => {
    const cid = await group(["mina", "olivia"]);
    await control("POST", "/chat/messages", { conversation: cid, author: "olivia", count: 80 });
    const olivia = await signInSeed(stack.service, { email: "olivia@vorpin.test", password: "demo-olivia-pass" });
    await openChat(cid);
    await page.getByTestId("message-list").getByText("Message 80", { exact: true }).waitFor({ timeout: 30_000 });
    await list().evaluate((el) => (el.scrollTop = el.scrollHeight - el.clientHeight - 700));
    await page.waitForTimeout(300);
    const before = await list().evaluate((el) => el.scrollTop);
    await as(olivia, "POST", `/conversations/${cid}/messages`, { id: crypto.randomUUID(), body: "are you there?", reply_to: null, attachments: [] });
    await page.getByRole("button", { name: "New messages" }).waitFor({ timeout: 15_000 });
    expect(Math.abs((await list().evaluate((el) => el.scrollTop)) - before)).toBeLessThanOrEqual(2);
    await shots("conversation-new-messages");
    await box().fill("here I am");
    await box().press("Enter");
    await page.getByText("here I am").waitFor();
    await until("the bottom", async () => list().evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight < 130));
  });
});

describe("the composer", () => {
  it("turns pasted HTML into Markdown: links with parentheses, bold with an underscore, javascript links, code with backticks", async () => {
    const cid = await group(["mina", "olivia"]);
    await openChat(cid);
    await ready();
    const cases: [string, string][] = [
      ['<a href="https://en.wikipedia.org/wiki/Mercury_(planet)">Mercury</a>', "[Mercury](https://en.wikipedia.org/wiki/Mercury_%28planet%29)"],
      ["<b>snake_case</b>", "**snake\\_case**"],
      ['<a href="javascript:alert(1)">click</a>', "click"],
      ["<pre>a ```b``` c</pre>", "````\na ```b``` c\n````"],
    ];
    for (const [html, markdown] of cases) {
      await box().fill("");
      await box().focus();
      await paste({ "text/html": html, "text/plain": "x" });
      expect(await box().inputValue()).toBe(markdown);
    }
    await box().fill("");
  });

  it("keeps the draft across a reload under its key, and prefills at most 500 characters of an ask link without sending it", async () => {
    const cid = await group(["mina", "olivia"]);
    await openChat(cid);
    await ready();
    await box().fill("half a thought");
    await page.reload();
    await ready();
    expect(await box().inputValue()).toBe("half a thought");
    const key = `vorpin:chat-draft:v1:${JSON.stringify([mina.person, cid])}`;
    expect(await page.evaluate((k) => sessionStorage.getItem(k), key)).toBe("half a thought");
    await box().fill("");
    await openChat(cid, `?ask=${"a".repeat(600)}`);
    await ready();
    await until("the ask", async () => (await box().inputValue()).length > 0);
    expect(await box().inputValue()).toBe("a".repeat(500));
    expect(new URL(page.url()).searchParams.has("ask")).toBe(false);
    await page.waitForTimeout(500);
    expect((await requests(`/api/v1/conversations/${cid}/messages`)).filter((r) => r.method === "POST")).toEqual([]);
    await box().fill("");
  });

  it("sends at most four typing frames in ten seconds of typing, and an Enter on an exact mention sends", async () => {
    const zed = (await control<{ id: string }>("POST", "/chat/people", { workspace: "studio", name: "Zed" })).id;
    const cid = (await control<{ id: string }>("POST", "/chat/conversations", { workspace: "studio", kind: "group", name: "Typing", members: ["mina", "olivia", zed] })).id;
    const olivia = await signInSeed(stack.service, { email: "olivia@vorpin.test", password: "demo-olivia-pass" });
    const frames: unknown[] = [];
    const socket = new WebSocket(stack.service.apiOrigin.replace(/^http/, "ws") + "/ws");
    socket.onmessage = (event) => {
      const frame = JSON.parse(String(event.data)) as { type: string; conversation_id?: string };
      if (frame.type === "typing" && frame.conversation_id === cid) frames.push(frame);
    };
    await new Promise((resolve) => (socket.onopen = () => resolve(undefined)));
    socket.send(JSON.stringify({ type: "auth", token: olivia.token }));
    try {
      await openChat(cid);
      await ready();
      await box().focus();
      const end = Date.now() + 10_000;
      while (Date.now() < end) {
        await page.keyboard.type("a");
        await page.waitForTimeout(200);
      }
      await page.waitForTimeout(500);
      expect(frames.length).toBeGreaterThanOrEqual(3);
      expect(frames.length).toBeLessThanOrEqual(4);
    } finally {
      socket.close();
    }
    await box().fill("");
    await box().pressSequentially("hi @Zed");
    await page.getByRole("listbox", { name: "People and agents" }).getByRole("option", { name: "Zed" }).waitFor();
    await shots("composer-completion");
    await box().press("Enter");
    await until("the message", async () => (await as(mina, "GET", `/conversations/${cid}/messages?limit=50`)).messages.some((m: any) => m.body === "hi @Zed"));
  });

  it("queues ten of twelve files with the limit said once, refuses empty and too large files, and runs at most three uploads", async () => {
    const cid = await group(["mina", "olivia"]);
    await openChat(cid);
    await ready();
    const input = page.locator('input[type="file"][multiple]:not([accept])');
    const file = (name: string, bytes = 1024) => ({ name, mimeType: "text/plain", buffer: Buffer.alloc(bytes, 65) });
    // Each upload is held a while at the storage host, so the running ones can be counted.
    await control("POST", "/storage/faults", { match: "chunk", count: 30, hold_ms: 2_000 });
    await input.setInputFiles(Array.from({ length: 12 }, (_, i) => file(`f${i}.txt`)));
    await page.getByText("You can send up to 10 files in one message.").waitFor();
    expect(await page.locator(".upload-tile").count()).toBe(10);
    await page.waitForTimeout(800);
    const tickets = async () => (await requests(`/api/v1/conversations/${cid}/uploads`)).length;
    expect(await tickets()).toBeLessThanOrEqual(3);
    await shots("composer-uploads");
    await until("every upload", async () => (await page.locator('.upload-tile[data-upload-state="done"]').count()) === 10, 60_000);
    expect(await tickets()).toBe(10);
    while ((await page.locator(".upload-remove").count()) > 0) await page.locator(".upload-remove").first().click();
    await input.setInputFiles([file("blank.txt", 0)]);
    await page.getByText("blank.txt is empty.").waitFor();
    // A file one byte over 500 MB, without making one: its size is what is checked.
    await box().evaluate((el) => {
      const big = new File(["x"], "huge.bin");
      Object.defineProperty(big, "size", { value: 524_288_001 });
      const transfer = new DataTransfer();
      transfer.items.add(big);
      const seen = transfer.files[0] === big ? transfer : { files: [big], items: [], getData: () => "" };
      el.dispatchEvent(Object.assign(new Event("paste", { bubbles: true, cancelable: true }), { clipboardData: seen }));
    });
    await page.getByText("huge.bin is 500 MB. Files can be up to 500 MB.").waitFor();
    expect(await page.locator(".upload-tile").count()).toBe(0);
    expect((await as(mina, "GET", `/conversations/${cid}/messages?limit=10`)).messages).toHaveLength(0);
    expect(await tickets()).toBe(10);
  });
});

describe("voice notes", () => {
  it("records two seconds of the fake microphone as a note of about 2,000 ms with 48 peaks, and sends nothing for a note under 600 ms", async () => {
    const cid = await group(["mina", "olivia"]);
    await openChat(cid);
    await ready();
    const record = async (ms: number) => {
      await page.getByRole("button", { name: "Record a voice note" }).click();
      await page.getByRole("button", { name: "Send voice note" }).waitFor();
      await page.waitForTimeout(ms);
      await page.getByRole("button", { name: "Send voice note" }).click();
    };
    // A note under 600 ms, however long the clicks take on a loaded machine: the
    // recorder's clock (the app's replaceable one) stands still while it records.
    // (Given as text: the test runner would rewrite an import() in a function.)
    await page.evaluate(`import("/src/app/api/clock.ts").then(({ setClock, systemClock }) => {
      const held = Date.now();
      window.putClockBack = setClock({ ...systemClock, now: () => held });
    })`);
    await record(150);
    await page.getByRole("button", { name: "Record a voice note" }).waitFor();
    await page.evaluate(() => (window as unknown as { putClockBack: () => void }).putClockBack());
    expect(await page.locator(".upload-tile").count()).toBe(0);

    // A finished note goes out by itself; had the short one been queued, it would have gone first.
    await record(2_000);
    const notes = await until("the sent note", async () => {
      const { messages } = await as(mina, "GET", `/conversations/${cid}/messages?limit=10`);
      return messages.length > 0 && messages;
    }, 30_000);
    expect(notes).toHaveLength(1);
    const note = notes[0].attachments.find((a: any) => a.kind === "voice");
    // What was recorded: the note's own samples, decoded, last as long as it says, and the
    // fake microphone's beep is in them.
    const recorded = await page.evaluate(async (url) => {
      const audio = await new OfflineAudioContext(1, 1, 48_000).decodeAudioData(await (await fetch(url)).arrayBuffer());
      const samples = audio.getChannelData(0);
      let peak = 0;
      for (const v of samples) peak = Math.max(peak, Math.abs(v));
      return { ms: (audio.length / audio.sampleRate) * 1000, peak };
    }, note.url as string);
    expect(note.duration_ms, "the one note sent is the long one").toBeGreaterThanOrEqual(2_000);
    expect(Math.abs(recorded.ms - note.duration_ms)).toBeLessThan(500);
    expect(recorded.peak).toBeGreaterThan(0.3);
    // 48 bars of 0 to 100, scaled to the loudest but never by less than a quiet floor:
    // the levels are sampled on a timer, and on a loaded machine the samples may fall
    // between the fake microphone's beeps, so the loudest bar is above 0, not always 100.
    expect(note.peaks).toHaveLength(48);
    expect(note.peaks.every((p: number) => Number.isInteger(p) && p >= 0 && p <= 100)).toBe(true);
    expect(Math.max(...note.peaks)).toBeGreaterThan(0);
    await page.getByRole("button", { name: /^Play voice note, \d+ seconds$/ }).waitFor();
    await shots("voice-note");
  });
});

describe("the agents' model picker", () => {
  it("shows the chat's agent with its model and the team's credits, switches within a provider at once and to another after the re-read is confirmed", async () => {
    const name = "Helper" + crypto.randomUUID().slice(0, 4);
    const added = await as<{ agent: { id: string } }>(mina, "POST", "/projects/5eed0a01/agents", { name, face: 1, private_message_limit: 5, run_mode: "vorpin" });
    // The team chat has every agent of the workspace in it.
    const team = (await control<{ conversations: { id: string; kind: string }[] }>("GET", "/chat/conversations?workspace=studio"))
      .conversations.find((c) => c.kind === "project")!;
    await openChat(team.id);
    await ready();
    const chip = page.getByRole("group", { name: "Agents in this chat" }).getByRole("button", { name: new RegExp(name) });
    await until("the new agent's chip", async () => (await chip.count()) === 1, 15_000);
    await until("the chip", async () => (await chip.innerText()).includes(name) && (await chip.innerText()).includes("Vorpin's Choice"));
    const creditsLine = page.locator(".agent-credits-line");
    const before = await until("the credits line", async () => (await creditsLine.count()) ? await creditsLine.innerText() : null);
    expect(before).toMatch(/^Team credits: [\d,]+ of 5,000 left this month$/);
    const leftOf = (line: string) => Number(/Team credits: ([\d,]+)/.exec(line)![1]!.replace(/,/g, ""));

    await chip.click();
    const picker = page.getByRole("dialog", { name: `${name}'s model` });
    await picker.getByRole("searchbox", { name: "Find a model" }).waitFor();
    const opus = picker.getByRole("button", { name: /Claude Opus/ });
    await opus.waitFor();
    expect(await opus.innerText()).toMatch(/Ready · most capable\s*40 credits a step/);
    expect(await picker.getByRole("region", { name: "Most popular" }).innerText()).toContain("Last 30 days");
    expect(await picker.getByRole("button", { name: /Gemini Preview/ }).innerText()).toContain("Price not listed");
    await box().fill("Which model should we use?");
    await shots("composer-model-picker");

    await opus.click();
    await until("the chip on Opus", async () => (await chip.innerText()).includes("Claude Opus"));
    const posted = (await requests(`/api/v1/agents/${added.agent.id}/model`)).filter((r) => r.method === "POST").map((r) => r.body);
    expect(posted).toEqual([{ model: "claude-opus", confirm: false }]);

    await chip.click();
    await picker.getByRole("searchbox", { name: "Find a model" }).fill("gpt");
    await picker.getByRole("button", { name: /^GPT-4o\b(?! mini)/ }).click();
    const confirm = page.getByRole("alertdialog", { name: `Switch ${name}'s model?` });
    await confirm.waitFor();
    expect(await confirm.innerText()).toContain(
      `${name} needs to re-read the workspace, which takes about a minute and costs 50 credits once. ${(leftOf(before) - 50).toLocaleString("en-US")} credits will be left afterwards.`);
    await shots("composer-model-reread");
    await confirm.getByRole("button", { name: "Switch" }).click();
    await until("the chip re-reading", async () => (await chip.innerText()).includes("Reading the workspace…"));
    await until("the credits after", async () => leftOf(await creditsLine.innerText()) === leftOf(before) - 50);
    expect((await requests(`/api/v1/agents/${added.agent.id}/model`)).filter((r) => r.method === "POST").map((r) => r.body).at(-1))
      .toEqual({ model: "gpt-4o", confirm: true });
  });
});
