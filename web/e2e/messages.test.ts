// Messages on screen in Debian's Chromium against the stand-in: the bubble's
// rules, its menu and dialogs, link players, agent actions, polls with their
// exports, forwarding, message info and the pinned bar.
import { execFileSync } from "node:child_process";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { holdWorker, launchChromium, until } from "./browser";
import { appPage, signInApp, startAppStack } from "./appStack";
import type { DevStack } from "./devStack";
import { controlCalls, MINA, signInSeed, type SeedSession } from "./standInCalls";
import { saveScreenAs } from "./screens";

let stack: DevStack;
let browser: Browser;
let context: BrowserContext;
let page: Page;
let mina: SeedSession;
const people = new Map<string, SeedSession>();
const control = controlCalls(() => stack.service);
const downloads = mkdtempSync(join(tmpdir(), "vorpin-messages-"));
const screens = resolve(process.env.VORPIN_WEB_BUILD ?? "build/web", "../reports/screens");

async function as<T = any>(who: string, method: string, path: string, body?: unknown): Promise<T> {
  const session = who === "mina" ? mina : people.get(who)!;
  const answer = await fetch(`${stack.service.apiOrigin}/api/v1${path}`, {
    method,
    headers: { Authorization: `Bearer ${session.token}`, ...(body === undefined ? {} : { "Content-Type": "application/json" }) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!answer.ok) throw new Error(`${method} ${path}: ${answer.status} ${await answer.text()}`);
  const text = await answer.text();
  return (text ? JSON.parse(text) : undefined) as T;
}

async function group(members: string[]): Promise<string> {
  return (await control<{ id: string }>("POST", "/chat/conversations", { workspace: "studio", kind: "group", name: "Screen " + crypto.randomUUID().slice(0, 6), members })).id;
}

const say = (cid: string, author: string, body: string, extra: object = {}) =>
  control<{ id: string; seq: number }>("POST", "/chat/message", { conversation: cid, author, body, ...extra });

async function requests(path: string): Promise<{ method: string; query: Record<string, string>; body: any; status: number | null }[]> {
  return (await control<{ requests: any[] }>("GET", `/requests?path=${encodeURIComponent(path)}`)).requests;
}

async function open(cid: string): Promise<void> {
  await page.goto(`${stack.webOrigin}/p/5eed0a01/chat/${cid}`);
  await until("the conversation", () => page.evaluate(() => document.querySelector(".conversation-view")?.getAttribute("data-state") === "ready"), 60_000);
}

/** Fixes the page's clock at `ms` (null: the system clock again); the app's own clock module is the dev server's same module. */
// Given as text: the test runner would rewrite an import() inside a function.
async function setNow(ms: number | null): Promise<void> {
  await page.evaluate(`import("/src/app/api/clock.ts").then((c) => c.setClock(${ms} === null ? c.systemClock : { ...c.systemClock, now: () => ${ms} }))`);
}

async function exportFile(poll: unknown, kind: "png" | "pdf"): Promise<unknown> {
  return page.evaluate(`import("/src/chat/polls/index.ts").then((m) => m.pollFile(${JSON.stringify(poll)}, "${kind}"))
    .then(({ blob, name }) => ({ name, bytes: blob.size }), (e) => ({ error: e.message }))`);
}

async function shot(name: string): Promise<void> {
  mkdirSync(screens, { recursive: true });
  for (const [w, h] of [[1280, 840], [800, 600]] as const) {
    await page.setViewportSize({ width: w, height: h });
    await saveScreenAs(page, join(screens, `messages-${name}-${w}x${h}.png`));
  }
  await page.setViewportSize({ width: 1280, height: 840 });
}

/** A small PDF of `pages` pages, each with one line of text (written here so that the fixture is plain to read). */
function textPdf(pages: number): Buffer {
  const objects: string[] = ["<< /Type /Catalog /Pages 2 0 R >>", ""];
  const kids: string[] = [];
  for (let i = 0; i < pages; i++) {
    const stream = `BT /F1 36 Tf 72 700 Td (Page ${i + 1} of the plan) Tj ET`;
    const content = objects.push(`<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`);
    kids.push(`${objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents ${content} 0 R /Resources << /Font << /F1 ${pages * 2 + 3} 0 R >> >> >>`)} 0 R`);
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.join(" ")}] /Count ${pages} >>`;
  objects.push("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  let out = "%PDF-1.4\n";
  const offsets = objects.map((body, i) => {
    const at = out.length;
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, "0")} 00000 n \n`).join("")}`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, "latin1");
}

const bubble = (id: string) => page.locator(`[data-message-id="${id}"]`);

async function menuOf(id: string): Promise<string[]> {
  await bubble(id).hover();
  await bubble(id).getByRole("button", { name: "Message options" }).click();
  const items = await page.getByRole("menu", { name: "Message options" }).getByRole("menuitem").allTextContents();
  await page.keyboard.press("Escape");
  return items;
}

beforeAll(async () => {
  stack = await startAppStack("messages stack");
  browser = await launchChromium();
  mina = await signInSeed(stack.service, MINA);
  for (const key of ["olivia", "adam", "cass"]) {
    people.set(key, await signInSeed(stack.service, { email: `${key}@vorpin.test`, password: `demo-${key}-pass` }));
  }
  // Mina has answered the welcome question, so no dialog covers the chat.
  await as("mina", "PATCH", "/me", { product_news: false });
  context = await browser.newContext({ viewport: { width: 1280, height: 840 }, acceptDownloads: true });
  page = await appPage(context);
  await signInApp(page, stack, MINA);
}, 240_000);

afterAll(async () => {
  await browser?.close();
  await stack?.stop();
  rmSync(downloads, { recursive: true, force: true });
});

describe("the bubble", () => {
  it("offers edit until ten minutes have passed, and gives each receipt state its text", async () => {
    const cid = await group(["mina", "olivia", "adam", "cass"]);
    const ids: string[] = [];
    for (const body of ["first", "second", "third", "fourth"]) ids.push((await as("mina", "POST", `/conversations/${cid}/messages`, { id: crypto.randomUUID(), body, reply_to: null, attachments: [] })).message.id);
    await as("olivia", "POST", `/conversations/${cid}/delivered`, { seq: 4 });
    await as("olivia", "POST", `/conversations/${cid}/read`, { seq: 2 });
    await as("adam", "POST", `/conversations/${cid}/delivered`, { seq: 4 });
    await as("adam", "POST", `/conversations/${cid}/read`, { seq: 1 });
    await as("cass", "POST", `/conversations/${cid}/delivered`, { seq: 3 });
    await as("cass", "POST", `/conversations/${cid}/read`, { seq: 1 });
    await open(cid);
    const labels = async () => Promise.all(ids.map((id) => bubble(id).locator(".ticks").getAttribute("aria-label")));
    const expected = ["Read by everyone", "Read by some", "Delivered to everyone", "Sent"];
    await until("the receipts", async () => JSON.stringify(await labels()) === JSON.stringify(expected));

    const created = Date.parse((await as("mina", "GET", `/conversations/${cid}/messages?limit=50`)).messages[0].created_at);
    await setNow(created + 599_000);
    expect(await menuOf(ids[0]!)).toContain("Edit");
    await setNow(created + 600_000);
    expect(await menuOf(ids[0]!)).not.toContain("Edit");
    await setNow(null);
    await shot("receipts");
  });

  it("shows a body of 10,000 quote marks and one of 5,000 nested list items as text, and the chat goes on", async () => {
    const cid = await group(["mina", "olivia"]);
    const quotes = await say(cid, "olivia", ">".repeat(10_000));
    const lists = await say(cid, "olivia", "- ".repeat(5_000) + "x");
    const after = await say(cid, "olivia", "Still readable after them");
    const errors: string[] = [];
    const listen = (e: Error) => errors.push(`${e.name}: ${e.message} ${e.stack ?? ""}`);
    page.on("pageerror", listen);
    try {
      await open(cid);
      await bubble(after.id).getByText("Still readable after them").waitFor({ timeout: 30_000 });
      for (const [m, nested, marks] of [[quotes, "blockquote", ">>>>"], [lists, "ul", "- - - -"]] as const) {
        const text = bubble(m.id).locator(".message-text");
        await text.waitFor({ timeout: 30_000 });
        // Nested up to the limit, the rest as plain text; never the blank page, and here not even the sentence.
        expect(await text.locator(nested).count()).toBe(16);
        expect(await text.innerText()).toContain(marks);
        expect(await bubble(m.id).getByText("This message could not be shown.").count()).toBe(0);
      }
      await shot("hostile-bodies");
      await page.locator(".composer-box").fill("The chat still works");
      await page.locator(".composer-box").press("Enter");
      await until("the sent message", async () => (await as("mina", "GET", `/conversations/${cid}/messages?limit=10`)).messages.some((m: { body: string }) => m.body === "The chat still works"));
      await page.locator(".message-row", { hasText: "The chat still works" }).waitFor({ timeout: 30_000 });
    } finally {
      page.off("pageerror", listen);
    }
    // The dev server's reload socket has nothing to answer it here; any other script error fails the test.
    expect(errors.filter((e) => !e.includes("/@vite/client"))).toEqual([]);
  });

  it("cuts a long text with Show all and leaves a short one whole, also when it scrolls out and back in", async () => {
    const cid = await group(["mina", "olivia"]);
    const long = await say(cid, "olivia", Array.from({ length: 40 }, (_, i) => `Line ${i + 1} of a long note`).join("\n"));
    const short = await say(cid, "olivia", "A short one");
    for (let i = 0; i < 30; i++) await say(cid, "olivia", `Filler ${i}`);
    await open(cid);
    const list = page.getByTestId("message-list");
    const toTop = () => list.evaluate((el) => void (el.scrollTop = 0));
    await until("the long text on screen", async () => {
      await toTop();
      return (await bubble(long.id).count()) > 0;
    }, 30_000);
    await bubble(long.id).getByRole("button", { name: "Show all" }).waitFor({ timeout: 30_000 });
    expect(await bubble(short.id).getByRole("button", { name: "Show all" }).count()).toBe(0);
    await bubble(long.id).getByRole("button", { name: "Show all" }).click();
    await bubble(long.id).getByRole("button", { name: "Show less" }).waitFor();
    expect(await bubble(long.id).getByText("Line 40 of a long note").isVisible()).toBe(true);
    // Out of the drawn rows and back: measured again, cut again.
    await list.evaluate((el) => void (el.scrollTop = el.scrollHeight));
    await until("the long text drawn out", async () => (await bubble(long.id).count()) === 0, 30_000);
    await toTop();
    await bubble(long.id).getByRole("button", { name: "Show all" }).waitFor({ timeout: 30_000 });
  });

  it("reads a file name with a right-to-left override as its real characters, and refuses a picked file with a control character in its name", async () => {
    const cid = await group(["mina", "olivia"]);
    const file = await control<{ id: string }>("POST", "/chat/files", {
      conversation: cid, author: "olivia", name: "invoice\u202Efdp.exe", mime: "application/octet-stream", kind: "file",
      content_base64: Buffer.from("MZ not really a program").toString("base64"),
    });
    const m = await say(cid, "olivia", "The invoice", { attachments: [file.id] });
    await open(cid);
    const name = bubble(m.id).locator("bdi.attachment-name");
    await name.waitFor({ timeout: 30_000 });
    expect(await name.innerText()).toBe("invoice[U+202E]fdp.exe");
    expect(/[\u202A-\u202E\u2066-\u2069]/u.test(await bubble(m.id).innerText())).toBe(false);
    const input = page.locator('input[type="file"][multiple]:not([accept])');
    await input.setInputFiles({ name: "bell\u0007.png", mimeType: "image/png", buffer: Buffer.from("not a picture") });
    await page.getByText("The name of bell[U+0007].png contains a control character, such as a line break. Rename it and try again.").waitFor({ timeout: 30_000 });
    expect(await page.locator(".upload-tile").count()).toBe(0);
    await shot("file-names");
  });

  it("shows one to three emoji large, by grapheme, moving for the catalogue's, and more as text", async () => {
    const cid = await group(["mina", "olivia"]);
    // Body, size, and whether its first emoji is one of the catalogue's moving pictures.
    const cases: [string, number | null, boolean][] = [
      ["👍", 88, true], ["😀 🎉 🚀", 64, true], ["👍👍👍👍", null, false], ["🇫🇷", 88, false], ["1️⃣", 88, false], ["👩‍👩‍👧‍👦", 88, false],
    ];
    const made = [];
    for (const [body] of cases) made.push((await say(cid, "olivia", body)).id);
    await open(cid);
    for (const [i, [, size, moving]] of cases.entries()) {
      const big = bubble(made[i]!).locator(".message-emoji > *").first();
      if (size === null) {
        expect(await bubble(made[i]!).locator(".message-emoji").count()).toBe(0);
        expect((await bubble(made[i]!).locator(".message-text").textContent())?.trim()).toBe("👍👍👍👍");
        continue;
      }
      await until("the emoji drawn", () => big.evaluate((e, want) => (e.tagName === "IMG") === want && (e.tagName !== "IMG" || (e as HTMLImageElement).complete), moving));
      expect(await big.evaluate((e) => (e instanceof HTMLImageElement ? `${e.width}px` : getComputedStyle(e).fontSize))).toBe(`${size}px`);
      if (moving) expect(await big.evaluate((e) => (e as HTMLImageElement).naturalWidth)).toBeGreaterThan(0);
    }
    await shot("emoji");
  });

  it("makes one player of two links to a video, two of three, honours the start time, encodes the preview address and loads no outside picture", async () => {
    let pixelHits = 0;
    const pixel: Server = createServer((_req, res) => {
      pixelHits++;
      res.writeHead(200, { "Content-Type": "image/gif" }).end();
    });
    await new Promise<void>((r) => pixel.listen(0, "127.0.0.1", () => r()));
    const pixelUrl = `http://127.0.0.1:${(pixel.address() as AddressInfo).port}/p.gif`;
    try {
      const cid = await group(["mina", "olivia"]);
      const same = await say(cid, "olivia", "Watch https://youtu.be/dQw4w9WgXcQ and again https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=90s");
      const three = await say(cid, "olivia", "https://vimeo.com/76979871 https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC https://www.loom.com/share/0123456789abcdef0123456789abcdef");
      const tracker = await say(cid, "olivia", `Look ![x](${pixelUrl}) <img src="${pixelUrl}?raw">`);
      await control("PUT", "/embeds/preview", { url: "https://youtu.be/dQw4w9WgXcQ", title: "Launch film", author: "Studio" });
      await open(cid);
      expect(await bubble(same.id).locator(".link-embed").count()).toBe(1);
      expect(await bubble(three.id).locator(".link-embed").count()).toBe(2);
      await bubble(same.id).getByRole("button", { name: "Play Launch film here" }).click();
      const frame = bubble(same.id).locator("iframe");
      expect(await frame.getAttribute("src")).toBe("https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?autoplay=1&rel=0");
      expect(await frame.getAttribute("sandbox")).toBe("allow-scripts allow-same-origin allow-presentation allow-popups allow-popups-to-escape-sandbox");
      const previews = await requests("/api/v1/embeds/preview");
      expect(previews.some((r) => r.query.url === "https://youtu.be/dQw4w9WgXcQ")).toBe(true);
      expect(previews.some((r) => r.query.url === "https://vimeo.com/76979871")).toBe(true);
      expect(await bubble(tracker.id).locator("img").count()).toBe(0);
      await page.waitForTimeout(500);
      expect(pixelHits).toBe(0);
      await shot("players");
    } finally {
      pixel.close();
    }
  });

  it("starts a video at the time in its link", async () => {
    const cid = await group(["mina", "olivia"]);
    const m = await say(cid, "olivia", "From here: https://www.youtube.com/watch?v=abcdefghijk&t=90s");
    await open(cid);
    await bubble(m.id).getByRole("button", { name: /^Play .* here$/ }).click();
    expect(await bubble(m.id).locator("iframe").getAttribute("src")).toBe("https://www.youtube-nocookie.com/embed/abcdefghijk?autoplay=1&rel=0&start=90");
    // The whole link reaches the preview route as one encoded value.
    const previews = await requests("/api/v1/embeds/preview");
    expect(previews.some((r) => r.query.url === "https://www.youtube.com/watch?v=abcdefghijk&t=90s" && !("t" in r.query))).toBe(true);
  });

  it("shows a PDF's first page with its page count above the file's row", async () => {
    const cid = await group(["mina", "olivia"]);
    const pdf = textPdf(2);
    writeFileSync(join(downloads, "plan.pdf"), pdf);
    expect(execFileSync("qpdf", ["--check", join(downloads, "plan.pdf")], { encoding: "utf8" })).toContain("No syntax or stream encoding errors found");
    const file = await control<{ id: string }>("POST", "/chat/files", {
      conversation: cid, author: "olivia", name: "plan.pdf", mime: "application/pdf", kind: "document", content_base64: pdf.toString("base64"),
    });
    const m = await say(cid, "olivia", "The plan", { attachments: [file.id] });
    await open(cid);
    const picture = bubble(m.id).getByRole("img", { name: "First page of plan.pdf" });
    await picture.waitFor({ timeout: 30_000 });
    await bubble(m.id).getByText("2 pages").waitFor();
    const size = await picture.evaluate((img: HTMLImageElement) => [img.naturalWidth, img.naturalHeight]);
    // A letter page fitted into 560 x 560.
    expect(size).toEqual([Math.round((612 * 560) / 792), 560]);
    await shot("pdf");
  });

  it("folds six agent actions to four with Show all 6 changes, and undoes one", async () => {
    const cid = await group(["mina", "olivia"]);
    const actions = [1, 2, 3, 4, 5, 6].map((n) => ({ id: crypto.randomUUID(), verb: "updated", summary: `Changed task #${n}` }));
    const agent = await control<{ author_id: string }>("POST", "/chat/agent-reply", { conversation: cid, text: "On it.", then: "message", wait: true, chunks: 1, interval_ms: 0 });
    const m = await say(cid, agent.author_id, "I tidied the board.", { actions: [{ id: crypto.randomUUID(), verb: "replied", summary: "Replied" }, ...actions] });
    await open(cid);
    const row = bubble(m.id);
    expect(await row.locator(".agent-actions li").count()).toBe(4);
    await row.getByRole("button", { name: "Show all 6 changes" }).click();
    expect(await row.locator(".agent-actions li").count()).toBe(6);
    await row.getByRole("button", { name: "Show fewer" }).waitFor();
    await row.getByRole("button", { name: "Undo" }).first().click();
    await row.getByText("Undone.").waitFor();
    await shot("agent");
  });
});

describe("menus and dialogs", () => {
  it("forwards again to the same chat with the same request id after a failure", async () => {
    const from = await group(["mina", "olivia"]);
    const to = await group(["mina", "adam"]);
    const m = await say(from, "olivia", "Worth passing on");
    await open(from);
    await control("POST", "/faults", { method: "POST", path: `/api/v1/conversations/${from}/forward`, status: 503, count: 1 });
    expect(await menuOf(m.id)).toEqual(expect.arrayContaining(["Reply", "Forward", "Pin for everyone"]));
    await bubble(m.id).hover();
    await bubble(m.id).getByRole("button", { name: "Message options" }).click();
    await page.getByRole("menuitem", { name: "Forward" }).click();
    const dialog = page.locator("[data-vorpin-dialog]");
    const title = (await as("mina", "GET", `/conversations/${from}/forward-destinations`)).conversations.find((c: any) => c.id === to).name;
    await dialog.getByRole("radio", { name: title }).check();
    await dialog.getByRole("button", { name: "Forward" }).click();
    await dialog.getByRole("alert").waitFor();
    await shot("forward");
    await dialog.getByRole("button", { name: "Forward" }).click();
    await until("the dialog to close", async () => (await page.locator("[data-vorpin-dialog]").count()) === 0);
    const posts = (await requests(`/api/v1/conversations/${from}/forward`)).filter((r) => r.method === "POST");
    expect(posts.map((p) => p.status)).toEqual([503, 200]);
    const ids = posts.map((p) => (typeof p.body === "string" ? JSON.parse(p.body) : p.body).request_id);
    expect(ids[0]).toBe(ids[1]);
    expect((await as("adam", "GET", `/conversations/${to}/messages?limit=50`)).messages).toHaveLength(1);
  });

  it("asks for message info every 10 seconds while it is open, and not after", async () => {
    const cid = await group(["mina", "olivia"]);
    const id = (await as("mina", "POST", `/conversations/${cid}/messages`, { id: crypto.randomUUID(), body: "Seen?", reply_to: null, attachments: [] })).message.id;
    await as("olivia", "POST", `/conversations/${cid}/read`, { seq: 1 });
    await open(cid);
    await bubble(id).hover();
    await bubble(id).getByRole("button", { name: "Message options" }).click();
    await page.getByRole("menuitem", { name: "Info" }).click();
    const dialog = page.getByRole("dialog", { name: "Message info" });
    await dialog.getByText("Read by 1").waitFor();
    await shot("info");
    const asked = async () => (await requests(`/api/v1/messages/${id}/info`)).length;
    // Counted from a second after opening (a development build opens effects twice).
    await page.waitForTimeout(1_000);
    const opened = await asked();
    await page.waitForTimeout(20_000);
    expect(await asked()).toBe(opened + 2);
    await dialog.getByRole("button", { name: "Close" }).click();
    await page.waitForTimeout(11_000);
    expect(await asked()).toBe(opened + 2);
  });

  it("reports and blocks only others' messages, reacts with any emoji, and opens a direct chat from the person card", async () => {
    const cid = await group(["mina", "olivia"]);
    const theirs = await say(cid, "olivia", "Cheap pills here");
    const mine = (await as("mina", "POST", `/conversations/${cid}/messages`, { id: crypto.randomUUID(), body: "Mine", reply_to: null, attachments: [] })).message.id;
    await open(cid);
    expect(await menuOf(theirs.id)).toEqual(expect.arrayContaining(["Report", "Block person"]));
    expect(await menuOf(mine)).not.toEqual(expect.arrayContaining(["Report"]));
    expect(await menuOf(mine)).not.toEqual(expect.arrayContaining(["Block person"]));

    const choose = async (item: string) => {
      await bubble(theirs.id).hover();
      await bubble(theirs.id).getByRole("button", { name: "Message options" }).click();
      await page.getByRole("menuitem", { name: item }).click();
    };
    await choose("Report");
    const report = page.getByRole("dialog", { name: "Report this message" });
    await report.getByLabel("Malware, hacking or spam").check();
    await shot("report");
    await report.getByRole("button", { name: "Send report" }).click();
    await page.getByText("Thank you. We will look at it.").waitFor();
    const sent = (await requests("/api/v1/reports")).filter((r) => r.method === "POST").map((r) => (typeof r.body === "string" ? JSON.parse(r.body) : r.body));
    expect(sent.at(-1)).toMatchObject({ target_type: "message", target_id: theirs.id, reason: "malware" });

    await choose("More emoji");
    await page.locator(".reaction-picker em-emoji-picker button[aria-label='😀']").first().click();
    await until("the reaction", async () => (await as("mina", "GET", `/conversations/${cid}/messages?limit=50`)).messages
      .find((m: any) => m.id === theirs.id)?.reactions.some((r: any) => r.emoji === "😀"));

    await bubble(theirs.id).getByRole("button", { name: /^About / }).click();
    const card = page.getByRole("dialog", { name: /Olivia/ });
    await shot("person");
    await card.getByRole("button", { name: "Send a message" }).click();
    const author = (await as("mina", "GET", `/conversations/${cid}/messages?limit=50`)).messages.find((m: any) => m.id === theirs.id).author_id;
    const direct = (await as("mina", "POST", "/projects/5eed0a01/conversations", { kind: "direct", user_id: author })).conversation.id;
    await until("the direct chat", () => page.evaluate((id) => location.pathname.endsWith(`/chat/${id}`), direct));

    await open(cid);

    await choose("Block person");
    const block = page.getByRole("alertdialog", { name: /^Block .+\?$/ });
    await block.getByText("You can unblock them in Account settings.").waitFor();
    await shot("block");
    await block.getByRole("button", { name: "Block person" }).click();
    await page.getByText("Person blocked. Manage blocked people in Account settings.").waitFor();
    expect((await requests(`/api/v1/messages/${theirs.id}/block-author`)).map((r) => r.status)).toEqual([204]);
  });

  it("shows a pin in the bar at once after pinning, and takes it away after unpinning", async () => {
    const cid = await group(["mina", "olivia"]);
    const m = await say(cid, "olivia", "**Release** is on Friday");
    await open(cid);
    await bubble(m.id).hover();
    await bubble(m.id).getByRole("button", { name: "Message options" }).click();
    await page.getByRole("menuitem", { name: "Pin for everyone" }).click();
    const bar = page.getByRole("region", { name: "Pinned messages" });
    await bar.getByText("Release is on Friday").waitFor();
    await shot("pinned");
    await as("olivia", "DELETE", `/messages/${m.id}/pin`);
    await until("the bar to go", async () => (await bar.count()) === 0);
  });
});

describe("the media viewer", () => {
  /** A four-second WebM recorded from a canvas by the page's own recorder. */
  async function recordedVideo(): Promise<Buffer> {
    const base64 = await page.evaluate(async () => {
      // Noise keeps the bit rate up, so that the file is big enough to download slowly.
      const canvas = document.createElement("canvas");
      canvas.width = 200;
      canvas.height = 150;
      const g = canvas.getContext("2d")!;
      const noise = g.createImageData(200, 150);
      const paint = setInterval(() => {
        for (let i = 0; i < noise.data.length; i++) noise.data[i] = (i & 3) === 3 ? 255 : (Math.random() * 256) | 0;
        g.putImageData(noise, 0, 0);
      }, 33);
      const recorder = new MediaRecorder(canvas.captureStream(30), { mimeType: "video/webm;codecs=vp8", videoBitsPerSecond: 800_000 });
      const parts: Blob[] = [];
      recorder.ondataavailable = (e) => parts.push(e.data);
      const stopped = new Promise((done) => (recorder.onstop = done));
      recorder.start();
      await new Promise((done) => setTimeout(done, 4_000));
      recorder.stop();
      await stopped;
      clearInterval(paint);
      const bytes = new Uint8Array(await new Blob(parts).arrayBuffer());
      let text = "";
      for (const b of bytes) text += String.fromCharCode(b);
      return btoa(text);
    });
    return Buffer.from(base64, "base64");
  }

  it("renews an expired video link after a dropped download and plays on from the same place", async () => {
    const cid = await group(["mina", "olivia"]);
    await open(cid);
    const video = await recordedVideo();
    // Within what one control request may carry.
    expect(video.length).toBeLessThan(700_000);
    const file = await control<{ id: string }>("POST", "/chat/files", {
      conversation: cid, author: "olivia", name: "clip.webm", mime: "video/webm", kind: "video", duration_ms: 4_000,
      width: 200, height: 150, content_base64: video.toString("base64"),
    });
    const m = await say(cid, "olivia", "", { attachments: [file.id] });
    // Slow enough that the download is still running when the link expires.
    await control("POST", "/storage/throttle", { bytes_per_second: Math.ceil(video.length / 30) });
    try {
      await open(cid);
      await bubble(m.id).getByRole("button", { name: "Play video clip.webm" }).click();
      const player = page.locator("[data-video-player] video");
      await page.locator("[data-video-player]").getByRole("button", { name: "Play video", exact: true }).click();
      await until("playback", () => player.evaluate((v: HTMLVideoElement) => v.currentTime > 0.5), 30_000);
      const first = await player.getAttribute("src");

      await control("POST", "/clock", { advance_ms: 901_000 });
      // The chat's next refresh brings the file's new link.
      const asked = (await requests(`/api/v1/conversations/${cid}/messages`)).length;
      await until("a refresh", async () => (await requests(`/api/v1/conversations/${cid}/messages`)).length > asked, 30_000);
      await page.waitForTimeout(1_000);
      const before = await player.evaluate((v: HTMLVideoElement) => v.currentTime);
      expect((await control<{ cut: number }>("POST", "/storage/cut")).cut).toBeGreaterThan(0);
      // The browser retries the dropped download for a while before it reports the error.
      await until("the renewed link", async () => (await player.getAttribute("src")) !== first, 120_000);
      await until("playback from where it stood", () => player.evaluate((v: HTMLVideoElement, at: number) => !v.paused && v.currentTime >= at, before), 30_000);
      expect(await page.getByText("This video could not be played.", { exact: false }).count()).toBe(0);
      await shot("video-renewed");
    } finally {
      await control("POST", "/storage/throttle", { bytes_per_second: 0 });
      await control("DELETE", "/clock");
    }
  }, 240_000);
});

describe("polls", () => {
  async function fill(question: string, options: string[]) {
    await page.getByRole("button", { name: "Attach" }).click();
    await page.getByRole("menuitem", { name: "Create poll" }).click();
    const dialog = page.getByRole("dialog", { name: "Create a poll" });
    await dialog.getByLabel("Question").fill(question);
    for (const [i, text] of options.entries()) {
      if (i >= 2) await dialog.getByRole("button", { name: "Add option" }).click();
      await dialog.getByRole("textbox", { name: `Option ${i + 1}` }).fill(text);
    }
    return dialog;
  }

  it("keeps one id across a retry after a lost answer, and makes a new one for a changed poll", async () => {
    const cid = await group(["mina", "olivia"]);
    await open(cid);
    await control("POST", "/chat/hold-post", { conversation: cid, status: 503 });
    const dialog = await fill("Lunch?", ["Pizza", "Soup"]);
    await dialog.getByRole("button", { name: "Create poll" }).click();
    await dialog.getByRole("alert").waitFor();
    await shot("poll-composer");
    await dialog.getByRole("button", { name: "Create poll" }).click();
    await until("the dialog to close", async () => (await page.locator("[data-vorpin-dialog]").count()) === 0);
    const bodies = (await requests(`/api/v1/conversations/${cid}/polls`)).map((r) => (typeof r.body === "string" ? JSON.parse(r.body) : r.body));
    expect(bodies).toHaveLength(2);
    expect(bodies[1].id).toBe(bodies[0].id);
    const polls = (await as("mina", "GET", `/conversations/${cid}/messages?limit=50`)).messages.filter((m: any) => m.poll_id);
    expect(polls.map((m: any) => m.poll_id)).toEqual([bodies[0].id]);

    await control("POST", "/chat/hold-post", { conversation: cid, status: 503 });
    const again = await fill("Dinner?", ["Pasta", "Rice"]);
    await again.getByRole("button", { name: "Create poll" }).click();
    await again.getByRole("alert").waitFor();
    await again.getByLabel("Question").fill("Dinner, then?");
    await again.getByRole("button", { name: "Create poll" }).click();
    await until("the dialog to close", async () => (await page.locator("[data-vorpin-dialog]").count()) === 0);
    const later = (await requests(`/api/v1/conversations/${cid}/polls`)).map((r) => (typeof r.body === "string" ? JSON.parse(r.body) : r.body)).slice(2);
    expect(later).toHaveLength(2);
    expect(later[1].id).not.toBe(later[0].id);
  });

  it("locks a third choice at a limit of two, hides results until closing and refuses export meanwhile", async () => {
    const cid = await group(["mina", "olivia"]);
    const made = await as("olivia", "POST", `/conversations/${cid}/polls`, {
      id: crypto.randomUUID(), question: "Which days?", options: ["Mon", "Tue", "Wed"], multiple: true, max_choices: 2,
      results_visibility: "after_close", anonymous: false, allow_change: true, allow_add_options: false, expires_at: null,
    });
    await open(cid);
    const card = bubble(made.message.id).locator(".poll-card");
    await card.getByRole("checkbox", { name: "Mon" }).check();
    await card.getByRole("checkbox", { name: "Tue" }).check();
    expect(await card.getByRole("checkbox", { name: "Wed" }).isDisabled()).toBe(true);
    await card.getByRole("checkbox", { name: "Tue" }).uncheck();
    expect(await card.getByRole("checkbox", { name: "Wed" }).isDisabled()).toBe(false);
    await card.getByRole("button", { name: "Cast my vote" }).click();
    await card.getByText("Votes stay hidden").waitFor();
    expect(await card.textContent()).not.toMatch(/\d+%/);
    await card.getByRole("button", { name: "More poll actions" }).click();
    expect(await card.getByRole("button", { name: "Save PNG" }).count()).toBe(0);
    const poll = (await as("mina", "GET", `/messages/${made.message.id}/poll`)).poll;
    expect(await exportFile(poll, "png")).toEqual({ error: "Vote first to see the results." });
    await shot("poll-hidden");
  });

  it("saves the results as a PNG of the drawn size and a one-page PDF that qpdf accepts", async () => {
    const cid = await group(["mina", "olivia"]);
    const made = await as("olivia", "POST", `/conversations/${cid}/polls`, {
      id: crypto.randomUUID(), question: "Ship on Friday?", options: ["Yes", "No", "Later"], multiple: false, max_choices: null,
      results_visibility: "always", anonymous: false, allow_change: true, allow_add_options: false, expires_at: null,
    });
    await open(cid);
    const card = bubble(made.message.id).locator(".poll-card");
    await card.getByRole("radio", { name: "Yes" }).check();
    await card.getByRole("button", { name: "Cast my vote" }).click();
    await card.getByText("100%").first().waitFor();
    await shot("poll-card");
    const save = async (label: string) => {
      const more = card.getByRole("button", { name: "More poll actions" });
      if ((await more.getAttribute("aria-expanded")) !== "true") await more.click();
      await card.getByRole("button", { name: label }).waitFor();
      const [download] = await Promise.all([page.waitForEvent("download"), card.getByRole("button", { name: label }).click()]);
      const file = join(downloads, download.suggestedFilename());
      await download.saveAs(file);
      return { file, name: download.suggestedFilename() };
    };
    const png = await save("Save PNG");
    expect(png.name).toBe(`Vorpin-poll-${made.message.poll_id}.png`);
    const bytes = readFileSync(png.file);
    // One line of question and one line for each short option: 200 + 36 + 3 x (30 + 65).
    expect([bytes.readUInt32BE(16), bytes.readUInt32BE(20)]).toEqual([1000, 521]);
    const pdf = await save("Save PDF");
    expect(pdf.name).toBe(`Vorpin-poll-${made.message.poll_id}.pdf`);
    expect(execFileSync("qpdf", ["--check", pdf.file], { encoding: "utf8" })).toContain("No syntax or stream encoding errors found");
    const info = execFileSync("pdfinfo", [pdf.file], { encoding: "utf8" });
    expect(info).toMatch(/^Pages:\s+1$/m);
    expect(info).toMatch(/^Page size:\s+595 x 309\.9\d* pts/m);

    // An export under way shows itself and can be stopped: nothing is saved and no error shows.
    // The picture worker is held back until then, so the export is surely still under way.
    const release = await holdWorker(page, "picture");
    let saved = 0;
    const count = () => saved++;
    page.on("download", count);
    await card.getByRole("button", { name: "Save PNG" }).click();
    await card.getByRole("button", { name: "Exporting…" }).waitFor();
    expect(await card.getByRole("button", { name: "Save PDF" }).isDisabled()).toBe(true);
    await shot("poll-exporting");
    await card.getByRole("button", { name: "Cancel export" }).click();
    await card.getByRole("button", { name: "Cancel export" }).waitFor({ state: "detached" });
    await release();
    expect(await card.getByRole("button", { name: "Save PDF" }).isDisabled()).toBe(false);
    expect(await card.getByText("Could not export the poll.").count()).toBe(0);
    const later = await save("Save PNG");
    expect(later.name).toBe(`Vorpin-poll-${made.message.poll_id}.png`);
    page.off("download", count);
    expect(saved).toBe(1);
  });
});
