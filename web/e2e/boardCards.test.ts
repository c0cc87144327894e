// Live cards and exports of a board in Chromium against the stand-in: a task card
// follows the task, and a note holding characters XML cannot carry still exports
// as a valid SVG, a PNG and a PDF that qpdf accepts.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium, until } from "./browser";
import { NodeBoardClient } from "./boardClient";
import { png } from "./fileFixtures";
import { openBoard as openBoardPage, signedIn as signedInPage } from "./boardPages";
import { controlCalls, signInSeed, type SeedSession } from "./standInCalls";
import { startSignInStack, type SignInStack } from "./signinStack";
import { saveScreenAs, screensDir } from "./screens";

const OLIVIA = { email: "olivia@vorpin.test", password: "demo-olivia-pass" };
const MINA = { email: "mina@vorpin.test", password: "demo-mina-pass" };
const screens = screensDir() + "/";

let stack: SignInStack;
let browser: Browser;
let boardId: string;
let writer: NodeBoardClient;
let mina: SeedSession;
let downloads: string;
const control = controlCalls(() => stack.service);
const contexts: BrowserContext[] = [];
const signedIn = (email: string) => signedInPage(browser, stack, contexts, email);
const openBoard = (page: Page) => openBoardPage(page, stack, boardId);

const api = async <T,>(method: string, path: string, body?: unknown): Promise<T> => {
  const answer = await fetch(`${stack.service.apiOrigin}/api/v1${path}`, {
    method,
    headers: { Authorization: "Bearer " + mina.token, ...(body === undefined ? {} : { "Content-Type": "application/json" }) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!answer.ok) throw new Error(`${method} ${path}: ${answer.status} ${await answer.text()}`);
  const text = await answer.text();
  return (text ? JSON.parse(text) : undefined) as T;
};

beforeAll(async () => {
  stack = await startSignInStack({ sources: true });
  browser = await launchChromium();
  const seed = await control<{ boards: { key: string; id: string }[] }>("GET", "/seed");
  boardId = seed.boards.find((b) => b.key === "studio/plan")!.id;
  mina = await signInSeed(stack.service, MINA);
  writer = new NodeBoardClient(stack.service.apiOrigin, boardId, stack.webOrigin);
  await writer.start(mina.token);
  mkdirSync(screens, { recursive: true });
  downloads = mkdtempSync(join(tmpdir(), "vorpin-board-exports-"));
});

afterAll(async () => {
  writer?.close();
  for (const c of contexts) await c.close().catch(() => {});
  await browser?.close();
  await stack?.stop();
  if (downloads) rmSync(downloads, { recursive: true, force: true });
});

async function exported(page: Page, entry: string): Promise<{ name: string; bytes: Buffer }> {
  await page.getByRole("button", { name: "Export" }).click();
  const [download] = await Promise.all([page.waitForEvent("download", { timeout: 60_000 }), page.getByRole("menuitem", { name: entry }).click()]);
  const path = join(downloads, download.suggestedFilename());
  await download.saveAs(path);
  return { name: download.suggestedFilename(), bytes: readFileSync(path) };
}

describe("live cards and exports", () => {
  let olivia: Page;
  let taskId: string;

  it("a live task card shows the task's current title and follows changes and deletion", async () => {
    const created = await api<{ task: { id: string } }>("POST", "/projects/5eed0a01/tasks", { title: "Draft the launch post" });
    taskId = created.task.id;
    olivia = await signedIn(OLIVIA.email);
    await openBoard(olivia);
    const gone = (await api<{ task: { id: string } }>("POST", "/projects/5eed0a01/tasks", { title: "Short-lived" })).task.id;
    writer.put({
      card: { t: "task", ref: taskId, x: 80, y: 80, w: 280, h: 130, z: 3 },
      doomed: { t: "task", ref: gone, x: 400, y: 80, w: 280, h: 130, z: 4 },
    }, mina.person);
    const card = olivia.locator('.board-card[data-object-id="card"]');
    await card.getByText("Draft the launch post").waitFor({ timeout: 30_000 });
    await expect(card.getByRole("button", { name: "Open task: Draft the launch post" }).isVisible()).resolves.toBe(true);

    await api("PATCH", `/tasks/${taskId}`, { title: "Publish the launch post" });
    await card.getByText("Publish the launch post").waitFor({ timeout: 30_000 });
    expect(await card.getByText("Draft the launch post").count()).toBe(0);

    await api("DELETE", `/tasks/${gone}`);
    await olivia.locator('.board-card[data-object-id="doomed"]').getByText("This task was deleted, or isn't open to you.").waitFor({ timeout: 30_000 });
  });

  it("a note holding U+0000 (and a lone surrogate as the board's UTF-8 delivers it) exports as valid SVG, PNG and a PDF qpdf accepts", async () => {
    writer.put({
      sec: { t: "frame", x: 40, y: 40, w: 700, h: 420, z: 1, text: "Launch", c: "mint" },
      bad: { t: "sticky", x: 420, y: 240, w: 220, h: 200, z: 5, c: "lemon", text: "Null\u0000here and a lone \ud800 half <&>" },
      dots: { t: "arrow", x: 360, y: 150, w: 60, h: 120, z: 6, from: "card", to: "bad", dash: "dotted" },
    }, mina.person);
    await olivia.locator('[data-object-id="bad"]').waitFor({ timeout: 30_000 });

    const svg = await exported(olivia, "Drawing to edit elsewhere (SVG)");
    expect(svg.name).toBe("Release-plan.svg");
    const parsed = await olivia.evaluate((text) => {
      const doc = new DOMParser().parseFromString(text, "image/svg+xml");
      return { errors: doc.getElementsByTagName("parsererror").length, text: doc.documentElement.textContent, dashes: [...doc.querySelectorAll("path[stroke-dasharray]")].map((p) => p.getAttribute("stroke-dasharray")) };
    }, svg.bytes.toString("utf8"));
    expect(parsed.errors).toBe(0);
    // Wrapped into lines, one tspan each: the text holds the words without the characters XML refuses.
    expect(parsed.text).toContain("Nullhere");
    expect(parsed.text).toContain("<&>");
    expect(svg.bytes.includes(0)).toBe(false);
    expect(parsed.text).toContain("Publish the launch post");
    expect(parsed.dashes).toContain("0.1 6");
    expect(svg.bytes.toString("utf8")).not.toMatch(/var\(--/);

    const png = await exported(olivia, "Picture of the whole board (PNG)");
    expect(png.name).toBe("Release-plan.png");
    // Kept beside the screens, to look at.
    writeFileSync(`${screens}board-export.png`, png.bytes);
    expect(png.bytes.subarray(0, 8)).toEqual(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
    // Twice the frame: the objects' box and 40 units on each side (64 above).
    const frame = await olivia.evaluate((text) => new DOMParser().parseFromString(text, "image/svg+xml").documentElement.getAttribute("width"), svg.bytes.toString("utf8"));
    expect(png.bytes.readUInt32BE(16)).toBe(2 * Number(frame));

    const pdf = await exported(olivia, "PDF, a page for each section");
    expect(pdf.name).toBe("Release-plan.pdf");
    const path = join(downloads, pdf.name);
    expect(() => execFileSync("qpdf", ["--check", path], { encoding: "utf8" })).not.toThrow();
    expect(execFileSync("qpdf", ["--show-npages", path], { encoding: "utf8" }).trim()).toBe("1");
  });

  it("the page's exporter keeps a lone surrogate out of the drawing: valid SVG, a PNG and a PDF qpdf accepts", async () => {
    // The board's wire form is UTF-8, which turns a lone surrogate into U+FFFD on the way, so it is handed to the exporter here.
    // Sent as text: the test runner would rewrite an import() written in this file.
    const made = await olivia.evaluate<{ errors: number; text: string; png: number[]; pdf: number[] }>(`(async () => {
      const ex = await import("/src/board/export/exports.ts");
      const note = { id: "x", t: "sticky", x: 0, y: 0, w: 220, h: 200, z: 1, c: "lemon", text: "Null" + String.fromCharCode(0) + "here and a lone " + String.fromCharCode(0xd800) + " half" };
      const all = new Map([["x", note]]);
      const cards = { files: new Map(), messages: new Map(), tasks: new Map() };
      const drawn = ex.plainSvg([note], all, cards, ex.pageEnv());
      const doc = new DOMParser().parseFromString(drawn.svg, "image/svg+xml");
      const png = await ex.boardPng([note], all, cards);
      const pdf = await ex.boardPdf(all, cards, []);
      return {
        errors: doc.getElementsByTagName("parsererror").length,
        text: doc.documentElement.textContent,
        png: Array.from(new Uint8Array(await png.arrayBuffer()).subarray(0, 8)),
        pdf: Array.from(new Uint8Array(await pdf.arrayBuffer())),
      };
    })()`);
    expect(made.errors).toBe(0);
    // Two lines, one tspan each; nothing of the two characters is left, not even a replacement mark.
    expect(made.text).toBe("Nullhere and alone half");
    expect(made.png).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    const path = join(downloads, "surrogate.pdf");
    writeFileSync(path, Buffer.from(made.pdf));
    expect(() => execFileSync("qpdf", ["--check", path], { encoding: "utf8" })).not.toThrow();
  });

  it("exports a board drawn in layers between frames as the same bytes as one drawing in one go, and stops when cancelled", async () => {
    // Sent as text, as above. The reference is the export as one SVG read and drawn at once.
    const made = await olivia.evaluate<{ layers: number; svg: boolean; png: boolean; pdf: boolean; pngBytes: number; cancelled: string; progress: number }>(`(async () => {
      const ex = await import("/src/board/export/exports.ts");
      const { loadPdfWriter } = await import("/src/app/pdf/index.ts");
      const all = new Map();
      for (let i = 0; i < 400; i++) {
        const x = (i % 20) * 240, y = Math.floor(i / 20) * 240;
        const o = i % 4 === 3
          ? { id: "s" + i, t: "stroke", x, y, w: 200, h: 120, z: i + 1, c: "ink", sw: 4, pts: Array.from({ length: 120 }, (_, k) => k % 2 ? 60 + 50 * Math.sin(k / 9) : k), pr: Array.from({ length: 60 }, () => 0.5) }
          : i % 4 === 2
            ? { id: "h" + i, t: "shape", x: x + 30, y: y + 30, w: 200, h: 150, z: i + 1, k: i % 8 ? "ellipse" : "rect", c: "vor", fill: "tint", text: "Overlaps " + i }
            : { id: "n" + i, t: "sticky", x, y, w: 220, h: 220, z: i + 1, c: i % 3 ? "lemon" : "mint", text: "Note " + i + " with a few words that wrap" };
        all.set(o.id, o);
      }
      const list = [...all.values()];
      const cards = { files: new Map(), messages: new Map(), tasks: new Map() };
      const env = ex.pageEnv();
      const bytes = async (b) => new Uint8Array(await b.arrayBuffer());
      const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
      const whole = ex.plainSvg(list, all, cards, env);
      const image = new Image();
      await new Promise((resolve, reject) => { image.onload = resolve; image.onerror = reject; image.src = URL.createObjectURL(new Blob([whole.svg], { type: "image/svg+xml" })); });
      const size = ex.rasterSize(whole.frame, 2);
      const canvas = document.createElement("canvas");
      canvas.width = size.w;
      canvas.height = size.h;
      canvas.getContext("2d").drawImage(image, 0, 0, size.w, size.h);
      const refPng = await bytes(await ex.canvasBlob(canvas, "image/png"));
      const refJpeg = await bytes(await ex.canvasBlob(canvas, "image/jpeg", 0.92));
      const refPdf = (await loadPdfWriter())([{ jpeg: refJpeg, w: size.w, h: size.h, ...ex.pdfPageSize(whole.frame) }]);
      const png = await bytes(await ex.boardPng(list, all, cards, env));
      const pdf = await bytes(await ex.boardPdf(all, cards, [], env));
      const svg = await (await ex.boardSvgFile(list, all, cards, env)).text();
      const stop = new AbortController();
      let progress = 0;
      const cancelled = await ex.boardPng(list, all, cards, env, { signal: stop.signal, progress: (d) => { progress = d; if (d > 0) stop.abort(); } }).then(() => "finished", (e) => e.name);
      return { layers: Math.ceil(whole.svg.length / ex.LAYER_CHARS), svg: svg === whole.svg, png: same(png, refPng), pdf: same(pdf, refPdf), pngBytes: png.length, cancelled, progress };
    })()`);
    expect(made.layers).toBeGreaterThan(3);
    expect([made.svg, made.png, made.pdf]).toEqual([true, true, true]);
    expect(made.pngBytes).toBeGreaterThan(1000);
    expect(made.cancelled).toBe("AbortError");
    expect(made.progress).toBeGreaterThan(0);
    expect(made.progress).toBeLessThan(1);
  });

  it("shows the cards, the export menu and the insert panel (screens)", async () => {
    for (const size of [{ width: 1280, height: 840 }, { width: 800, height: 600 }]) {
      await olivia.setViewportSize(size);
      await olivia.waitForTimeout(300);
      // The button's tip would cover its own menu: it has none while the menu is open.
      const exportButton = olivia.getByRole("button", { name: "Export" });
      expect(await exportButton.getAttribute("title")).toBe("Export");
      await exportButton.hover();
      await exportButton.click();
      await olivia.getByRole("menu", { name: "Export" }).waitFor();
      expect(await exportButton.getAttribute("title")).toBeNull();
      await saveScreenAs(olivia, `${screens}board-cards-${size.width}x${size.height}.png`);
      await olivia.keyboard.press("Escape");
      await olivia.mouse.click(size.width - 40, size.height - 120);
      await until("the export menu to close and its tip to come back", async () =>
        (await olivia.getByRole("menu", { name: "Export" }).count()) === 0 && (await exportButton.getAttribute("title")) === "Export");
      await olivia.getByRole("button", { name: "Drop in a live task, file or chat message" }).click();
      const panel = olivia.getByRole("dialog", { name: "Drop it on the board" });
      await panel.getByText("Publish the launch post").waitFor({ timeout: 30_000 });
      await olivia.waitForTimeout(400);
      await saveScreenAs(olivia, `${screens}board-insert-${size.width}x${size.height}.png`);
      await panel.getByRole("button", { name: "Close" }).click();
    }
  });

  it("a file card reads a name with a right-to-left override as its real characters, and an object that cannot be drawn fails alone", async () => {
    await olivia.setViewportSize({ width: 1280, height: 840 });
    const { ids } = await control<{ ids: string[] }>("POST", "/files", {
      workspace: "5eed0a01", person: "mina", name: "invoice\u202Efdp.exe", mime: "application/octet-stream", content: Buffer.from("MZ").toString("base64"),
    });
    const { ids: [broken] } = await control<{ ids: string[] }>("POST", "/files", {
      workspace: "5eed0a01", person: "mina", name: "broken.bin", mime: "application/octet-stream", content: Buffer.from("x").toString("base64"),
    });
    // The service's answer for one card is malformed (a name that is no text), as a faulty peer or server could make it.
    await olivia.route("**/api/v1/boards/*/resolve", async (route) => {
      const response = await route.fetch();
      const answer = (await response.json()) as { attachments: { id: string; name: unknown }[] };
      for (const a of answer.attachments) if (a.id === broken) a.name = { not: "text" };
      await route.fulfill({ response, json: answer });
    });
    const errors: string[] = [];
    const listen = (e: Error) => errors.push(e.message);
    olivia.on("pageerror", listen);
    try {
      writer.put({
        named: { t: "file", ref: ids[0], name: "invoice\u202Efdp.exe", x: 80, y: 260, w: 300, h: 72, z: 7 },
        broken: { t: "file", ref: broken, x: 420, y: 260, w: 220, h: 72, z: 8 },
        beside: { t: "sticky", text: "Still on the board", c: "mint", x: 680, y: 240, w: 180, h: 180, z: 9 },
      }, mina.person);
      const name = olivia.locator('[data-object-id="named"] bdi.board-live-name');
      await name.waitFor({ timeout: 30_000 });
      expect(await name.innerText()).toBe("invoice[U+202E]fdp.exe");
      await olivia.locator('[data-object-id="broken"]').getByText("This object could not be shown.").waitFor({ timeout: 30_000 });
      await olivia.locator('[data-object-id="beside"]').getByText("Still on the board").waitFor();
      for (const size of [{ width: 1280, height: 840 }, { width: 800, height: 600 }]) {
        await olivia.setViewportSize(size);
        await olivia.waitForTimeout(300);
        await saveScreenAs(olivia, `${screens}board-names-and-broken-${size.width}x${size.height}.png`);
      }
      await olivia.setViewportSize({ width: 1280, height: 840 });
    } finally {
      olivia.off("pageerror", listen);
      await olivia.unroute("**/api/v1/boards/*/resolve");
      writer.put({ broken: { t: "sticky", text: "mended", c: "mint", x: 420, y: 260, w: 180, h: 180, z: 8 } }, mina.person);
    }
    expect(errors.filter((e) => !e.includes("/@vite/client"))).toEqual([]);
  });

  it("a message dropped from the team chat resolves on the card", async () => {
    await olivia.setViewportSize({ width: 1280, height: 840 });
    await olivia.getByRole("button", { name: "Drop in a live task, file or chat message" }).click();
    const panel = olivia.getByRole("dialog", { name: "Drop it on the board" });
    await panel.getByRole("tab", { name: "Chat" }).click();
    await panel.getByRole("button", { name: /Welcome to the studio chat/ }).click();
    await panel.waitFor({ state: "detached" });
    const card = olivia.locator(".board-card-message");
    await card.getByText("Welcome to the studio chat, everyone.").waitFor({ timeout: 30_000 });
    expect(await card.getByText(/^From chat · Olivia · /).count()).toBe(1);
    const doc = await control<{ objects: Record<string, { t: string; ref?: string }> }>("GET", `/boards/document?board=${boardId}`);
    expect(Object.values(doc.objects).filter((o) => o.t === "message")).toHaveLength(1);
  });

  it("an agent asked about the board reports its steps on a card, adds its note, and a reply carries the thread", async () => {
    // Nothing picked: the agent is asked about the whole board.
    await olivia.keyboard.press("Escape");
    await olivia.getByRole("button", { name: "Ask an agent" }).click();
    const ask = olivia.getByRole("dialog", { name: "Ask an agent" });
    await ask.getByText("What should Scout do with the board?").waitFor({ timeout: 30_000 });
    await ask.getByRole("button", { name: "Sum up this board in a few notes" }).click();
    await saveScreenAs(olivia, `${screens}board-ask-1280x840.png`);
    await ask.getByRole("textbox").press("Enter");
    const run = olivia.getByRole("status").filter({ hasText: "Scout is" });
    await run.getByText("Scout is done").waitFor({ timeout: 30_000 });
    expect(await run.getByText("Added a note next to it").count()).toBe(1);
    await olivia.getByText("Scout: Sum up this board in a few notes").waitFor({ timeout: 30_000 });
    await saveScreenAs(olivia, `${screens}board-agent-1280x840.png`);

    await run.getByRole("textbox", { name: "Reply to Scout" }).fill("Make it shorter");
    await run.getByRole("textbox", { name: "Reply to Scout" }).press("Enter");
    await run.getByText("Make it shorter").waitFor({ timeout: 30_000 });
    const log = await control<{ requests: { method: string; path: string; body?: unknown }[] }>("GET", "/requests");
    const asks = log.requests.filter((r) => r.method === "POST" && r.path.endsWith("/ask"));
    expect(asks.at(-1)?.body).toMatchObject({
      instruction: "Make it shorter",
      selection: [],
      thread: [{ from: "you", text: "Sum up this board in a few notes" }, { from: "Scout", text: expect.stringContaining("I added a note") }],
    });
    await run.getByText("Scout is done").waitFor({ timeout: 30_000 });
    await run.getByRole("button", { name: "Dismiss" }).click();
    await run.waitFor({ state: "detached" });
    // The narrow window: the popover as a sheet above the bottom.
    await olivia.setViewportSize({ width: 800, height: 600 });
    await olivia.getByRole("button", { name: "Ask an agent" }).click();
    await ask.getByText("What should Scout do with the board?").waitFor();
    await saveScreenAs(olivia, `${screens}board-ask-800x600.png`);
    await ask.getByRole("button", { name: "Close" }).click();
    await olivia.setViewportSize({ width: 1280, height: 840 });
  });

  it("two photos picked together upload through the resumable client and land side by side as live pictures", async () => {
    const before = new Set(Object.keys((await control<{ objects: Record<string, unknown> }>("GET", `/boards/document?board=${boardId}`)).objects));
    await olivia.locator('input[type="file"][aria-label="Add a photo, video or document"]').setInputFiles([
      { name: "dock.png", mimeType: "image/png", buffer: png(400, 300) },
      { name: "mast.png", mimeType: "image/png", buffer: png(300, 400) },
    ]);
    let made: { t: string; x: number; w: number; h: number; name: string; kind: string; ref: string }[] = [];
    await until("both pictures on the board", async () => {
      const doc = await control<{ objects: Record<string, (typeof made)[number]> }>("GET", `/boards/document?board=${boardId}`);
      made = Object.entries(doc.objects).filter(([id, o]) => !before.has(id) && o.t === "media").map(([, o]) => o).sort((a, b) => a.x - b.x);
      return made.length === 2;
    }, 30_000);
    expect(made.map((o) => [o.name, o.kind, o.w, o.h])).toEqual([["dock.png", "photo", 360, 270], ["mast.png", "photo", 260, 347]]);
    expect(made[1]!.x - made[0]!.x).toBeCloseTo(360 + 24, 6);
    const picture = olivia.locator(".board-live-media img[alt='dock.png']");
    await picture.waitFor({ timeout: 30_000 });
    expect(await picture.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth > 0)).toBe(true);
    // The export fetches each picture once and carries it inside the drawing.
    const svg = await exported(olivia, "Drawing to edit elsewhere (SVG)");
    const images = await olivia.evaluate((text) => [...new DOMParser().parseFromString(text, "image/svg+xml").querySelectorAll("image")].map((i) => i.getAttribute("href")!.slice(0, 22)), svg.bytes.toString("utf8"));
    expect(images).toEqual(["data:image/png;base64,", "data:image/png;base64,"]);
  });

  it("a note made into a task from the style bar becomes its live card, and the task is in Tasks", async () => {
    writer.put({ idea: { t: "sticky", x: 900, y: 80, w: 220, h: 220, z: 40, c: "mint", text: "Book the harbour venue" } }, mina.person);
    const note = olivia.locator('[data-object-id="idea"]');
    await note.waitFor({ timeout: 30_000 });
    await note.click();
    await olivia.getByRole("button", { name: "Task", exact: true }).click();
    const card = olivia.locator('.board-card[data-object-id="idea"]');
    await card.getByText("Live task").waitFor({ timeout: 30_000 });
    await card.getByText("Book the harbour venue").waitFor();
    await olivia.getByText("Made a task. It is live on the board now.").waitFor();
    const doc = await control<{ objects: Record<string, { t: string; ref?: string; w: number; h: number; text?: string }> }>("GET", `/boards/document?board=${boardId}`);
    expect(doc.objects.idea).toMatchObject({ t: "task", w: 260, h: 130 });
    expect(doc.objects.idea!.text).toBeUndefined();
    const { tasks } = await api<{ tasks: { id: string; title: string; notes: string }[] }>("GET", "/projects/5eed0a01/tasks");
    expect(tasks.find((t) => t.id === doc.objects.idea!.ref)).toMatchObject({ title: "Book the harbour venue" });
  });
});
