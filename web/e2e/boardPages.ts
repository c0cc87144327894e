// Helpers of the board browser tests: a signed-in Chromium page per person and a board opened in it.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { signInByMail, type SignInStack } from "./signinStack";

export const STUDIO = "/p/5eed0a01-harbor-lights-studio";
export const PEOPLE = {
  olivia: "olivia@vorpin.test",
  mina: "mina@vorpin.test",
  victor: "victor@vorpin.test",
} as const;

/** A new browser context signed in by the mailed link; the context is added to `contexts` for closing. */
export async function signedIn(browser: Browser, stack: SignInStack, contexts: BrowserContext[], email: string, viewport = { width: 1280, height: 840 }): Promise<Page> {
  const context = await browser.newContext({ viewport });
  contexts.push(context);
  const page = await context.newPage();
  await signInByMail(page, stack, email, { welcome: "expected" });
  return page;
}

/** Opens a board of the studio and, unless told otherwise, waits until it is live. */
export async function openBoard(page: Page, stack: SignInStack, boardId: string, live = true): Promise<void> {
  await page.goto(`${stack.webOrigin}${STUDIO}/board/${boardId}`);
  await page.getByRole("application", { name: "Whiteboard" }).waitFor({ timeout: 60_000 });
  if (live) await page.getByRole("status").filter({ hasText: "Connecting" }).waitFor({ state: "detached", timeout: 30_000 });
}

/** Raises the window's copy event, as the copy key does, and returns the board text it wrote. */
export function copySelection(page: Page): Promise<string> {
  return page.evaluate(() => {
    const data = new DataTransfer();
    window.dispatchEvent(new ClipboardEvent("copy", { clipboardData: data }));
    return data.getData("text/plain");
  });
}

/** Pastes `text` onto the canvas, as the paste key does. */
export function pasteText(page: Page, text: string): Promise<void> {
  return page.evaluate((t) => {
    const data = new DataTransfer();
    data.setData("text/plain", t);
    document.querySelector(".board-canvas")!.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true }));
  }, text);
}
