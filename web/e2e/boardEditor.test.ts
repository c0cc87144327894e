// The boards page and the editor around the canvas in Chromium, against the stand-in:
// the list by scope, making, renaming and moving a board, and the style bar changing a
// picked object for both of two windows (screens of both at two sizes).
import { mkdirSync } from "node:fs";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium, until } from "./browser";
import { controlCalls } from "./standInCalls";
import { signedIn as signedInPage } from "./boardPages";
import { startSignInStack, type SignInStack } from "./signinStack";
import { saveScreenAs, screensDir } from "./screens";

const STUDIO = "/p/5eed0a01-harbor-lights-studio";
const screens = screensDir() + "/";
const SIZES = [{ width: 1280, height: 840 }, { width: 800, height: 600 }];

let stack: SignInStack;
let browser: Browser;
const control = controlCalls(() => stack.service);
const contexts: BrowserContext[] = [];

beforeAll(async () => {
  stack = await startSignInStack();
  browser = await launchChromium();
  mkdirSync(screens, { recursive: true });
});

afterAll(async () => {
  for (const c of contexts) await c.close().catch(() => {});
  await browser?.close();
  await stack?.stop();
});

const signedIn = (email: string): Promise<Page> => signedInPage(browser, stack, contexts, email, SIZES[0]);

const cardNames = (page: Page) => page.locator(".boards-card-name").allTextContents();
const serviceDoc = (id: string) => control<{ objects: Record<string, { t: string; c?: string; fill?: string }> }>("GET", `/boards/document?board=${id}`);

async function live(page: Page) {
  await page.getByRole("application", { name: "Whiteboard" }).waitFor({ timeout: 60_000 });
  await page.getByRole("status").filter({ hasText: "Connecting" }).waitFor({ state: "detached", timeout: 30_000 });
}

async function shoot(page: Page, name: string, before?: () => Promise<void>) {
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await page.waitForTimeout(300);
    await before?.();
    await saveScreenAs(page, `${screens}${name}-${size.width}x${size.height}.png`);
  }
  await page.setViewportSize(SIZES[0]);
}

describe("the boards page and the editor", () => {
  let olivia: Page;
  let mina: Page;
  let boardId: string;

  it("lists the workspace's boards by scope, makes the next one and opens it, renames and moves it", async () => {
    [olivia, mina] = await Promise.all([signedIn("olivia@vorpin.test"), signedIn("mina@vorpin.test")]);
    await olivia.goto(`${stack.webOrigin}${STUDIO}/board`);
    await olivia.getByRole("heading", { name: "Whiteboards" }).waitFor({ timeout: 60_000 });
    await until("three boards", async () => (await cardNames(olivia)).length === 3, 20_000);
    expect((await cardNames(olivia)).sort()).toEqual(["Launch wall", "Pay bands", "Release plan"]);
    // A board in a Space says which, in the "all" list.
    await olivia.locator(".boards-card", { hasText: "Launch wall" }).getByText(/^Launch\. Changed /).waitFor();
    await shoot(olivia, "boards-page");

    await olivia.goto(`${stack.webOrigin}${STUDIO}/board?scope=main`);
    await until("the workspace's own board", async () => (await cardNames(olivia)).join() === "Release plan", 20_000);
    await olivia.goto(`${stack.webOrigin}${STUDIO}/board`);
    await until("three boards again", async () => (await cardNames(olivia)).length === 3, 20_000);

    await olivia.getByRole("button", { name: "New board" }).click();
    await olivia.waitForURL(/\/board\/[0-9a-f-]{36}$/, { timeout: 20_000 });
    boardId = olivia.url().split("/").pop()!;
    await live(olivia);
    await olivia.getByRole("heading", { name: "Board 4" }).waitFor();

    await olivia.getByRole("button", { name: "Rename" }).click();
    const field = olivia.getByRole("textbox", { name: "Board name" });
    await field.fill("Style test");
    await field.press("Enter");
    await olivia.getByRole("heading", { name: "Style test" }).waitFor({ timeout: 20_000 });

    await olivia.getByRole("link", { name: "Back to boards" }).click();
    await until("the renamed board listed", async () => (await cardNames(olivia)).includes("Style test"), 20_000);
    const card = olivia.locator(".boards-card", { hasText: "Style test" });
    await card.hover();
    await olivia.getByRole("button", { name: "Move Style test" }).click();
    const dialog = olivia.getByRole("dialog", { name: "Move Style test" });
    expect(await dialog.getByRole("button", { name: "The workspace itself" }).isDisabled()).toBe(true);
    await dialog.getByRole("button", { name: "Launch" }).click();
    await olivia.getByText("Board moved.").waitFor({ timeout: 20_000 });
    await card.getByText(/^Launch\. Changed /).waitFor({ timeout: 20_000 });
  });

  it("shows a viewer the boards without move or delete", async () => {
    const victor = await signedIn("victor@vorpin.test");
    await victor.goto(`${stack.webOrigin}${STUDIO}/board`);
    await until("the viewer's list", async () => (await cardNames(victor)).length === 3, 30_000);
    expect(await victor.getByRole("button", { name: /^(Move|Delete) / }).count()).toBe(0);
    expect(await victor.getByRole("button", { name: "New board" }).count()).toBe(1);
  });

  it("changes a picked object's style for both windows with the style bar", async () => {
    await Promise.all([olivia, mina].map(async (p) => {
      await p.goto(`${stack.webOrigin}${STUDIO}/board/${boardId}`);
      await live(p);
    }));
    await olivia.getByRole("button", { name: "Sticky note (N)" }).click();
    await olivia.mouse.click(560, 420);
    await olivia.getByRole("textbox", { name: "Edit text" }).waitFor();
    await olivia.keyboard.type("Ship it");
    await olivia.keyboard.press("Escape");
    const bar = olivia.getByRole("toolbar", { name: "Style what is picked" });
    await bar.getByRole("button", { name: "Colour" }).click();
    await bar.getByRole("button", { name: "Mint" }).click();
    const noteId = await olivia.locator(".board-note").getAttribute("data-object-id");
    await until("the mint note at mina", async () => (await mina.locator(`.board-note[data-object-id="${noteId}"]`).getAttribute("style"))?.includes("--color-ok-tint"), 20_000);
    expect((await serviceDoc(boardId)).objects[noteId!]).toMatchObject({ t: "sticky", c: "mint" });

    await olivia.getByRole("button", { name: "Shape (R)" }).click();
    await olivia.mouse.click(900, 420);
    const shapeId = await until("the shape", async () => olivia.locator(".board-shape").getAttribute("data-object-id"), 20_000);
    await bar.getByRole("button", { name: "Fill" }).click();
    await bar.getByRole("button", { name: "Solid" }).click();
    await until("the solid shape at mina", async () => {
      const paint = await mina.locator(`.board-shape[data-object-id="${shapeId}"] svg path`).first().getAttribute("fill").catch(() => "");
      return paint === "var(--color-ink)";
    }, 20_000);
    expect((await serviceDoc(boardId)).objects[shapeId!]).toMatchObject({ t: "shape", fill: "solid" });

    // Both picked: the ink colours, and one undo step takes back the colour of both.
    await olivia.locator(`.board-note[data-object-id="${noteId}"]`).click({ modifiers: ["Shift"] });
    await bar.getByRole("button", { name: "Colour" }).click();
    await bar.getByRole("button", { name: "Vor" }).click();
    await until("both vor", async () => {
      const doc = await serviceDoc(boardId);
      return doc.objects[noteId!]?.c === "vor" && doc.objects[shapeId!]?.c === "vor";
    }, 20_000);
    await olivia.getByRole("button", { name: "Undo" }).click();
    await until("both back", async () => {
      const doc = await serviceDoc(boardId);
      return doc.objects[noteId!]?.c === "mint" && doc.objects[shapeId!]?.c !== "vor";
    }, 20_000);
    await shoot(olivia, "board-style-bar", async () => {
      const colour = bar.getByRole("button", { name: "Colour" });
      if ((await colour.getAttribute("aria-expanded")) !== "true") await colour.click();
      // The bar stays inside the canvas at every size.
      const [b, c] = await Promise.all([bar.boundingBox(), olivia.locator(".board-canvas").boundingBox()]);
      expect(b!.x + b!.width).toBeLessThanOrEqual(c!.x + c!.width);
    });
    await shoot(mina, "board-editor-mina");
    // On a narrow screen the bar runs along the bottom, its popovers above it, and one button holds the menu.
    await olivia.setViewportSize({ width: 700, height: 600 });
    await olivia.getByRole("button", { name: "Board menu" }).waitFor();
    const colour = bar.getByRole("button", { name: "Colour" });
    if ((await colour.getAttribute("aria-expanded")) !== "true") await colour.click();
    await bar.getByRole("group", { name: "Colour" }).getByRole("button", { name: "Green" }).waitFor();
    await saveScreenAs(olivia, `${screens}board-style-bar-narrow-700x600.png`);
    await olivia.keyboard.press("Escape");
    await olivia.setViewportSize(SIZES[0]);
  });

  it("presents sections one by one, and others follow the presenter", async () => {
    await olivia.keyboard.press("Escape");
    await olivia.getByRole("button", { name: "Present", exact: true }).click();
    await olivia.getByText("Add a section first (F), then present the board section by section.").waitFor();
    await olivia.getByRole("button", { name: "Section (F)" }).click();
    await olivia.mouse.click(640, 300);
    await olivia.keyboard.press("Escape");
    await olivia.getByRole("button", { name: "Present", exact: true }).click();
    await olivia.getByText("1 / 1 · Section").waitFor();
    await mina.getByText("Olivia is presenting").waitFor({ timeout: 20_000 });
    await mina.getByRole("button", { name: "Stop", exact: true }).click();
    await mina.getByText("Olivia is presenting").waitFor({ state: "detached" });
    await olivia.keyboard.press("Escape");
    await olivia.getByRole("button", { name: "Stop presenting" }).waitFor({ state: "detached" });
  });

  it("says something by the cursor and sends a reaction the other window sees", async () => {
    await olivia.mouse.move(700, 600);
    await olivia.locator(".board-canvas").focus();
    await olivia.keyboard.press("/");
    const say = olivia.getByRole("textbox", { name: "Say something by your cursor" });
    await say.fill("Over here");
    await mina.locator(".board-cursor-chat", { hasText: "Over here" }).waitFor({ timeout: 20_000 });
    await say.press("Enter");
    await say.waitFor({ state: "detached" });
    await olivia.getByRole("button", { name: "Send a reaction" }).click();
    await olivia.getByRole("button", { name: "Send 🎉" }).click();
    await mina.locator(".board-float", { hasText: "Olivia" }).filter({ hasText: "🎉" }).waitFor({ timeout: 20_000 });
  });

  it("looks at a saved version and puts it back for everyone", async () => {
    const panel = olivia.getByRole("complementary", { name: "Board history" });
    await control("POST", "/boards/save-version", { board: boardId });
    const before = Object.keys((await serviceDoc(boardId)).objects).length;
    await olivia.getByRole("button", { name: "Sticky note (N)" }).click();
    await olivia.mouse.click(400, 650);
    await olivia.keyboard.press("Escape");
    await until("the extra note at mina", async () => (await mina.locator(".board-note").count()) === 2, 20_000);

    await olivia.getByRole("button", { name: "History" }).click();
    await panel.getByText("Saved about every ten minutes while people work, and when the last person leaves.").waitFor({ timeout: 20_000 });
    await panel.getByRole("button", { name: new RegExp(`${before} things`) }).first().click();
    await olivia.getByText(/^The board as it was /).waitFor({ timeout: 20_000 });
    expect(await olivia.locator(".board-note").count()).toBe(1);
    expect(await olivia.getByRole("toolbar", { name: "Board tools" }).count()).toBe(0);
    await saveScreenAs(olivia, `${screens}board-history-1280x840.png`);
    await olivia.getByRole("button", { name: "Put it back like this" }).click();
    await olivia.getByText("The board is back as it was. The way it was just before is saved in the history too.").waitFor({ timeout: 20_000 });
    await until("mina back to one note", async () => (await mina.locator(".board-note").count()) === 1, 20_000);
    expect(Object.keys((await serviceDoc(boardId)).objects)).toHaveLength(before);

    // The map draws the board's objects and the view; pressing on it moves the view there.
    await olivia.getByRole("button", { name: "Show the map" }).click();
    const map = olivia.getByRole("img", { name: "Map of the whole board" });
    await until("the map drawn", async () =>
      map.locator("canvas").evaluate((c) => {
        const px = (c as HTMLCanvasElement).getContext("2d")!.getImageData(0, 0, (c as HTMLCanvasElement).width, (c as HTMLCanvasElement).height).data;
        for (let i = 3; i < px.length; i += 4) if (px[i]! > 0) return true;
        return false;
      }), 20_000);
    await saveScreenAs(olivia, `${screens}board-map-1280x840.png`);
    const zoomBefore = await olivia.getByRole("button", { name: "Zoom to 100%" }).textContent();
    const view = await olivia.locator(".board-minimap-view").boundingBox();
    const mapBox = (await map.boundingBox())!;
    await olivia.mouse.click(mapBox.x + 4, mapBox.y + 4);
    await until("the view moved", async () => JSON.stringify(await olivia.locator(".board-minimap-view").boundingBox()) !== JSON.stringify(view), 10_000);
    expect(await olivia.getByRole("button", { name: "Zoom to 100%" }).textContent()).toBe(zoomBefore);
  });
});
