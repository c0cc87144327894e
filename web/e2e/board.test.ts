// Two people on one board in Chromium, through the stand-in's board server: what
// one makes the other sees, moves meet, undo is one's own, a reader's early edit
// is taken back, and presence shows who a socket really is.
import { mkdirSync } from "node:fs";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium, until } from "./browser";
import { NodeBoardClient } from "./boardClient";
import { controlCalls, signInSeed } from "./standInCalls";
import { startSignInStack, type SignInStack } from "./signinStack";
import { copySelection, openBoard as openBoardPage, pasteText, signedIn as signedInPage } from "./boardPages";
import { saveScreenAs, screensDir } from "./screens";

const OLIVIA = { email: "olivia@vorpin.test", password: "demo-olivia-pass" };
const MINA = { email: "mina@vorpin.test", password: "demo-mina-pass" };
const VICTOR = { email: "victor@vorpin.test", password: "demo-victor-pass" };
const screens = screensDir() + "/";

let stack: SignInStack;
let browser: Browser;
let boardId: string;
const control = controlCalls(() => stack.service);
const contexts: BrowserContext[] = [];

// The stand-in starting and people signing in through the mail take their time on a
// loaded machine: the limits are those of the other files on this stack.
beforeAll(async () => {
  stack = await startSignInStack();
  browser = await launchChromium();
  const seed = await control<{ boards: { key: string; id: string }[]; people: { key: string; id: string }[] }>("GET", "/seed");
  boardId = seed.boards.find((b) => b.key === "studio/plan")!.id;
  mkdirSync(screens, { recursive: true });
}, 240_000);

afterAll(async () => {
  for (const c of contexts) await c.close().catch(() => {});
  await browser?.close();
  await stack?.stop();
});

const signedIn = (email: string, viewport = { width: 1280, height: 840 }): Promise<Page> => signedInPage(browser, stack, contexts, email, viewport);
const openBoard = (page: Page, live = true) => openBoardPage(page, stack, boardId, live);

const noteIds = (page: Page) => page.locator(".board-note").evaluateAll((els) => els.map((e) => e.getAttribute("data-object-id")!));
const placeOf = (page: Page, id: string) =>
  page.locator(`.board-note[data-object-id="${id}"]`).evaluate((e) => [(e as HTMLElement).style.left, (e as HTMLElement).style.top].join(","));
const serviceDoc = () => control<{ objects: Record<string, { x: number; y: number; t: string }> }>("GET", `/boards/document?board=${boardId}`);

async function drag(page: Page, from: { x: number; y: number }, by: { x: number; y: number }) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= 8; i++) {
    await page.mouse.move(from.x + (by.x * i) / 8, from.y + (by.y * i) / 8);
    await page.waitForTimeout(16);
  }
  await page.mouse.up();
}

describe("two people on one board", () => {
  let olivia: Page;
  let mina: Page;

  it("an object made in one window appears in the other", { timeout: 180_000 }, async () => {
    [olivia, mina] = await Promise.all([signedIn(OLIVIA.email), signedIn(MINA.email)]);
    await Promise.all([openBoard(olivia), openBoard(mina)]);
    await olivia.getByRole("button", { name: "Sticky note (N)" }).click();
    await olivia.mouse.click(640, 420);
    await until("the note at mina", async () => (await noteIds(mina)).length === 1, 20_000);
    const [id] = await noteIds(olivia);
    expect(await noteIds(mina)).toEqual([id]);
    expect((await serviceDoc()).objects[id!]).toMatchObject({ t: "sticky", by: expect.any(String) });
  });

  it("concurrent moves of one note converge", async () => {
    const [id] = await noteIds(olivia);
    const box = (await olivia.locator(`[data-object-id="${id}"]`).boundingBox())!;
    const grab = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    await Promise.all([drag(olivia, grab, { x: 160, y: 0 }), drag(mina, grab, { x: 0, y: 120 })]);
    await until("both windows agree", async () => (await placeOf(olivia, id!)) === (await placeOf(mina, id!)), 20_000);
    const doc = await serviceDoc();
    expect(await placeOf(olivia, id!)).toBe(`${doc.objects[id!]!.x}px,${doc.objects[id!]!.y}px`);
  });

  it("undo in one window takes back only that person's own edit", async () => {
    await mina.getByRole("button", { name: "Sticky note (N)" }).click();
    await mina.mouse.click(300, 250);
    await olivia.getByRole("button", { name: "Sticky note (N)" }).click();
    await olivia.mouse.click(900, 600);
    await until("three notes everywhere", async () => (await noteIds(mina)).length === 3 && (await noteIds(olivia)).length === 3, 20_000);
    const before = new Set(await noteIds(mina));
    await olivia.getByRole("button", { name: "Undo" }).click();
    await until("olivia's newest note gone at mina", async () => (await noteIds(mina)).length === 2, 20_000);
    const after = await noteIds(mina);
    const gone = [...before].filter((id) => !after.includes(id));
    expect(gone).toHaveLength(1);
    const doc = await serviceDoc();
    expect(Object.keys(doc.objects).filter((k) => doc.objects[k]!.t === "sticky").sort()).toEqual([...after].sort());
    await until("olivia agrees", async () => (await noteIds(olivia)).sort().join() === after.sort().join(), 20_000);
  });

  it("a reader's edit made before the board answered is refused and taken back on their screen", { timeout: 180_000 }, async () => {
    const victor = await signedIn(VICTOR.email);
    const known = await noteIds(olivia);
    const notesBefore = known.length;
    // The board holds its answer until the early edit is made, however long that takes.
    await control("POST", "/boards/hold", { ms: 600_000 });
    let early: string[];
    try {
      await openBoard(victor, false);
      await victor.getByRole("status").filter({ hasText: "Connecting…" }).waitFor({ timeout: 30_000 });
      await victor.getByRole("button", { name: "Sticky note (N)" }).click();
      await victor.mouse.click(700, 300);
      early = await until("victor's early note", async () => {
        const ids = await noteIds(victor);
        return ids.some((id) => !known.includes(id)) && ids;
      }, 10_000);
      const { sockets } = await control<{ sockets: { held: boolean }[] }>("GET", `/boards/sockets?board=${boardId}`);
      expect(sockets.some((s) => s.held)).toBe(true);
    } finally {
      await control("POST", "/boards/hold", { ms: 0 });
    }
    await victor.getByRole("status").filter({ hasText: "This workspace is read-only." }).waitFor({ timeout: 30_000 });
    await until("victor's note taken back", async () => (await noteIds(victor)).sort().join() === [...known].sort().join(), 10_000);
    expect(await victor.getByRole("button", { name: "Sticky note (N)" }).count()).toBe(0);
    const mine = early.filter((id) => !known.includes(id));
    expect(mine).toHaveLength(1);
    const doc = await serviceDoc();
    for (const id of mine) expect(doc.objects[id]).toBeUndefined();
    expect((await noteIds(olivia)).length).toBe(notesBefore);
    const refused = await control<{ sockets: { person_id: string; refusals: string[] }[] }>("GET", `/boards/sockets?board=${boardId}`);
    expect(refused.sockets.some((s) => s.refusals.includes("read-only"))).toBe(true);
  });

  it("a client that claims another person in its presence is shown as who it is", async () => {
    const token = (await signInSeed(stack.service, MINA)).token;
    const seed = await control<{ people: { key: string; id: string }[] }>("GET", "/seed");
    const claimed = seed.people.find((p) => p.key === "olivia")!.id;
    const impostor = new NodeBoardClient(stack.service.apiOrigin, boardId, stack.webOrigin);
    try {
      impostor.awareness.setLocalState({ user: { id: claimed, name: "Olivia Hart", agent: true, face: 1 }, cursor: { x: 200, y: 200 } });
      await impostor.start(token);
      const tag = olivia.locator(".board-cursor-tag");
      await until("the impostor's cursor", async () => (await tag.count()) > 0, 20_000);
      await until("mina's cursor shows", async () => (await tag.allTextContents()).includes("Mina"), 20_000);
      expect(await tag.allTextContents()).not.toContain("Olivia");
      expect(await olivia.locator(".board-agent-face").count()).toBe(0);
    } finally {
      impostor.close();
    }
  });

  it("draws every kind of object with selection and others' cursors (screens)", async () => {
    const seed = await control<{ people: { key: string; id: string }[] }>("GET", "/seed");
    const writer = new NodeBoardClient(stack.service.apiOrigin, boardId, stack.webOrigin);
    const token = (await signInSeed(stack.service, MINA)).token;
    try {
      writer.awareness.setLocalState({ cursor: { x: 520, y: 90 }, chat: "Looks good!" });
      await writer.start(token);
      const by = seed.people.find((p) => p.key === "mina")!.id;
      writer.put({
        sec: { t: "frame", x: -40, y: -40, w: 1080, h: 700, z: 1, text: "Launch plan", c: "mint" },
        n1: { t: "sticky", x: 0, y: 0, w: 220, h: 220, z: 10, c: "lemon", text: "Ship the beta to the first ten teams", r: -1.2 },
        n2: { t: "sticky", x: 260, y: 0, w: 220, h: 220, z: 11, c: "vor", text: "Press kit" },
        s1: { t: "shape", k: "ellipse", x: 540, y: 20, w: 140, h: 140, z: 12, c: "vor", fill: "tint", text: "Launch" },
        s2: { t: "shape", k: "diamond", x: 740, y: 20, w: 140, h: 140, z: 13, c: "amber", fill: "white", text: "Go?" },
        s3: { t: "shape", k: "cylinder", x: 540, y: 240, w: 180, h: 120, z: 14, c: "ok", fill: "solid", text: "Data" },
        s4: { t: "shape", k: "star", x: 760, y: 240, w: 140, h: 140, z: 15, c: "yellow", fill: "tint", dash: "dashed" },
        t1: { t: "text", x: 0, y: 260, w: 280, h: 28, z: 16, fs: 20, text: "Notes from Monday" },
        c1: { t: "arrow", x: 220, y: 100, w: 40, h: 1, z: 17, from: "n1", to: "n2", route: "curve", text: "then" },
        c2: { t: "arrow", x: 680, y: 90, w: 60, h: 1, z: 18, from: "s1", to: "s2", route: "elbow", hs: "dot" },
        k1: { t: "stroke", x: 0, y: 320, w: 400, h: 120, z: 19, c: "vor", sw: 6, pts: [6, 60, 60, 10, 120, 90, 200, 30, 300, 100, 394, 40], pr: [0.4, 0.6, 0.7, 0.6, 0.5, 0.3] },
        k2: { t: "stroke", x: 0, y: 450, w: 400, h: 40, z: 2, c: "yellow", sw: 18, hl: true, pts: [10, 20, 390, 20] },
        f1: { t: "file", x: 560, y: 420, w: 300, h: 72, z: 20, name: "launch-brief.pdf", ref: "a1" },
      }, by);
      // Mina is here in two places (her window and this writer) and listed once.
      await until("Mina's writer here", async () => (await olivia.locator(".board-cursor-tag", { hasText: "Mina" }).count()) === 2, 20_000);
      expect(await olivia.getByRole("group", { name: "Here now" }).getByRole("button", { name: /^Follow Mina/ }).count()).toBe(1);
      for (const [page, name] of [[olivia, "olivia"], [mina, "mina"]] as const) {
        await until("the section drawn", async () => (await page.locator(".board-section").count()) === 1, 20_000);
        await page.locator('[data-object-id="n2"]').click();
        await page.waitForTimeout(300);
        await saveScreenAs(page, `${screens}board-${name}-1280x840.png`);
        await page.setViewportSize({ width: 800, height: 600 });
        await page.waitForTimeout(300);
        await saveScreenAs(page, `${screens}board-${name}-800x600.png`);
        // The board fills the room under the frame's banners: the page never scrolls, the tool bar stays in the window.
        const fit = await page.evaluate(() => ({
          scrolls: document.scrollingElement!.scrollHeight > innerHeight,
          tools: document.querySelector(".board-toolbar")!.getBoundingClientRect().bottom <= innerHeight,
        }));
        expect(fit).toEqual({ scrolls: false, tools: true });
        await page.setViewportSize({ width: 1280, height: 840 });
      }
      await olivia.locator('[data-object-id="s1"]').click();
      await olivia.keyboard.down("Shift");
      await olivia.locator('[data-object-id="s3"]').click();
      await olivia.keyboard.up("Shift");
      await olivia.getByText("2 shapes selected").waitFor();
    } finally {
      writer.close();
    }
  });

  it("types into a new note, copies it to another window by keyboard, refuses a crafted paste, and undoes and deletes by key", async () => {
    await olivia.keyboard.press("Escape");
    await olivia.keyboard.press("n");
    await olivia.mouse.click(1100, 700);
    const field = olivia.getByRole("textbox", { name: "Edit text" });
    await field.waitFor();
    await olivia.keyboard.type("Hello board");
    await saveScreenAs(olivia, `${screens}board-editing-1280x840.png`);
    await olivia.keyboard.press("Escape");
    await field.waitFor({ state: "detached" });
    await until("mina reads the note", async () => (await mina.locator(".board-note", { hasText: "Hello board" }).count()) === 1, 20_000);
    const typed = Object.values((await serviceDoc()).objects).filter((o) => (o as { text?: string }).text === "Hello board");
    expect(typed).toHaveLength(1);

    // Copy in one window and paste in the other, through the clipboard events the keys raise.
    const copied = await copySelection(olivia);
    expect(copied.startsWith("vorpin-board/v1:")).toBe(true);
    const paste = pasteText;
    await paste(mina, copied);
    await until("two notes say hello", async () => (await mina.locator(".board-note", { hasText: "Hello board" }).count()) === 2, 20_000);
    await mina.getByText("1 note selected").waitFor();

    const crafted = "vorpin-board/v1:" + JSON.stringify([
      { id: "bad-kind", t: "script", x: 0, y: 0, w: 10, h: 10 },
      { id: "huge", t: "stroke", x: 0, y: 0, w: 10, h: 10, c: "vor", sw: 4, pts: Array.from({ length: 1_000_000 }, (_, n) => n % 50) },
    ]);
    const before = Object.keys((await serviceDoc()).objects).length;
    await paste(mina, crafted);
    await until("the cut stroke is stored", async () => Object.keys((await serviceDoc()).objects).length === before + 1, 20_000);
    const stroke = Object.values((await serviceDoc()).objects).find((o) => o.t === "stroke" && ((o as { pts?: number[] }).pts?.length ?? 0) > 1000) as unknown as { pts: number[] };
    expect(stroke.pts.length).toBeLessThanOrEqual(20_000);
    expect(Object.values((await serviceDoc()).objects).some((o) => (o.t as string) === "script")).toBe(false);

    // Undo takes the stroke back; Delete removes the pasted note, still picked from before.
    await mina.locator(".board-canvas").focus();
    await mina.keyboard.press("Control+z");
    await until("the stroke is undone", async () => Object.keys((await serviceDoc()).objects).length === before, 20_000);
    await mina.locator(".board-note", { hasText: "Hello board" }).last().click();
    await mina.keyboard.press("Delete");
    await until("one hello left everywhere", async () => (await olivia.locator(".board-note", { hasText: "Hello board" }).count()) === 1, 20_000);
    await mina.keyboard.press("v");
    await saveScreenAs(olivia, `${screens}board-keys-olivia-1280x840.png`);
  });
});
