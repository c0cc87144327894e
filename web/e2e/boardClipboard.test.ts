// The board's own clipboard between two boards in Chromium: what is copied on one
// board lands on another with its kinds, styles and connections, and a board text
// that does not parse (NaN is not JSON) pastes as words and leaves the board usable;
// an Alt-drag of a section copies its contents with it.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium, until } from "./browser";
import { NodeBoardClient } from "./boardClient";
import { copySelection, openBoard, pasteText, signedIn } from "./boardPages";
import { startSignInStack, type SignInStack } from "./signinStack";
import { controlCalls, signInSeed } from "./standInCalls";

const MINA = { email: "mina@vorpin.test", password: "demo-mina-pass" };

type StoredObject = { t: string; c?: string; fill?: string; dash?: string; k?: string; text?: string; from?: string; to?: string };

let stack: SignInStack;
let browser: Browser;
const contexts: BrowserContext[] = [];
const control = controlCalls(() => stack.service);
const boards: Record<"plan" | "wall", string> = { plan: "", wall: "" };

beforeAll(async () => {
  stack = await startSignInStack();
  browser = await launchChromium();
  const seed = await control<{ boards: { key: string; id: string }[] }>("GET", "/seed");
  boards.plan = seed.boards.find((b) => b.key === "studio/plan")!.id;
  boards.wall = seed.boards.find((b) => b.key === "studio/launch-board")!.id;
});

afterAll(async () => {
  for (const c of contexts) await c.close().catch(() => {});
  await browser?.close();
  await stack?.stop();
});

const stored = async (board: string) =>
  (await control<{ objects: Record<string, StoredObject> }>("GET", `/boards/document?board=${board}`)).objects;

const paste = pasteText;

describe("the board clipboard between two boards", () => {
  // One window for both tests: signing in again would meet the welcome only once.
  let minaPage: Page | undefined;
  const mine = async () => (minaPage ??= await signedIn(browser, stack, contexts, MINA.email));
  it("keeps kinds, styles and connections; a board text that does not parse pastes as words", async () => {
    const seed = await control<{ people: { key: string; id: string }[] }>("GET", "/seed");
    const writer = new NodeBoardClient(stack.service.apiOrigin, boards.plan, stack.webOrigin);
    try {
      await writer.start((await signInSeed(stack.service, MINA)).token);
      writer.put({
        cn: { t: "sticky", x: 0, y: 0, w: 220, h: 220, z: 10, c: "lemon", text: "Copy me" },
        cs: { t: "shape", k: "diamond", x: 400, y: 0, w: 140, h: 140, z: 11, c: "amber", fill: "solid", dash: "dashed", text: "Go?" },
        ca: { t: "arrow", x: 220, y: 100, w: 180, h: 1, z: 12, from: "cn", to: "cs", c: "ok", dash: "dotted", text: "then" },
      }, seed.people.find((p) => p.key === "mina")!.id);
    } finally {
      writer.close();
    }

    const page = await mine();
    await openBoard(page, stack, boards.plan);
    await until("the three objects drawn", async () => (await page.locator('[data-object-id="cs"]').count()) === 1, 20_000);
    await page.locator(".board-canvas").focus();
    await page.keyboard.press("Control+a");
    const copied = await copySelection(page);
    expect(copied.startsWith("vorpin-board/v1:")).toBe(true);

    await openBoard(page, stack, boards.wall);
    // A board text that is no JSON (NaN is not) brings no board objects: it pastes as words.
    const start = Object.keys(await stored(boards.wall));
    for (const crafted of ['vorpin-board/v1:[{"id":"a","t":"sticky","x":NaN,"y":0,"w":10,"h":10}]', "vorpin-board/v1:[{\"id\":"]) {
      await paste(page, crafted);
    }
    const words = await until("the crafted texts as words", async () => {
      const fresh = Object.entries(await stored(boards.wall)).filter(([id]) => !start.includes(id));
      return fresh.length >= 2 ? fresh : undefined;
    }, 20_000);
    expect(words.map(([, o]) => o.t)).toEqual(["text", "text"]);
    expect(words.every(([, o]) => o.text?.startsWith("vorpin-board/v1:"))).toBe(true);
    const before = Object.keys(await stored(boards.wall));
    await paste(page, copied);
    const added = await until("the copies on the other board", async () => {
      const all = await stored(boards.wall);
      const fresh = Object.entries(all).filter(([id]) => !before.includes(id));
      return fresh.length >= 3 ? fresh : undefined;
    }, 20_000);
    expect(added).toHaveLength(3);
    const byKind = Object.fromEntries(added.map(([id, o]) => [o.t, { id, ...o }]));
    expect(byKind.sticky).toMatchObject({ c: "lemon", text: "Copy me" });
    expect(byKind.shape).toMatchObject({ k: "diamond", c: "amber", fill: "solid", dash: "dashed", text: "Go?" });
    expect(byKind.arrow).toMatchObject({ c: "ok", dash: "dotted", text: "then", from: byKind.sticky!.id, to: byKind.shape!.id });
    expect([byKind.sticky!.id, byKind.shape!.id]).not.toContain("cn");
    // The original board keeps its own.
    expect(Object.keys(await stored(boards.plan))).toEqual(expect.arrayContaining(["cn", "cs", "ca"]));
  });

  it("an Alt-drag of a section copies it with its contents and leaves the original whole", async () => {
    const seed = await control<{ people: { key: string; id: string }[] }>("GET", "/seed");
    const writer = new NodeBoardClient(stack.service.apiOrigin, boards.wall, stack.webOrigin);
    try {
      await writer.start((await signInSeed(stack.service, MINA)).token);
      writer.put({
        os: { t: "frame", x: 3000, y: 3000, w: 400, h: 300, z: 20, text: "Copied section" },
        on: { t: "sticky", x: 3050, y: 3050, w: 150, h: 150, z: 21, c: "mint", text: "Inside" },
      }, seed.people.find((p) => p.key === "mina")!.id);
    } finally {
      writer.close();
    }
    const page = await mine();
    await openBoard(page, stack, boards.wall);
    await page.locator('[data-object-id="on"]').waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "Fit everything on screen" }).click();
    await page.waitForTimeout(600);
    // A section is picked up by its title.
    const box = (await page.locator('[data-object-id="os"]').boundingBox())!;
    const grab = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    await page.keyboard.down("Alt");
    await page.mouse.move(grab.x, grab.y);
    await page.mouse.down();
    for (let i = 1; i <= 8; i++) {
      await page.mouse.move(grab.x + 40 * i, grab.y + 5 * i);
      await page.waitForTimeout(16);
    }
    await page.mouse.up();
    await page.keyboard.up("Alt");
    const all = await until("the copies stored", async () => {
      const objects = Object.entries(await stored(boards.wall)) as [string, StoredObject & { x: number; y: number }][];
      return objects.filter(([, o]) => o.text === "Inside").length === 2 ? objects : undefined;
    }, 20_000);
    const find = (text: string, original: boolean) => all.find(([id, o]) => o.text === text && (id === "os" || id === "on") === original)![1];
    // The original stays whole where it was.
    expect(find("Copied section", true)).toMatchObject({ x: 3000, y: 3000 });
    expect(find("Inside", true)).toMatchObject({ x: 3050, y: 3050 });
    // The copy moved away and its note moved with it.
    const section = find("Copied section", false);
    const note = find("Inside", false);
    expect(section.x).toBeGreaterThan(3000);
    expect([note.x - section.x, note.y - section.y]).toEqual([50, 50]);
  });
});
