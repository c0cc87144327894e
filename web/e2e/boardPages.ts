// Helpers of the board browser tests: a signed-in Chromium page per person and a board opened in it.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { mailedLink, type SignInStack } from "./signinStack";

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
  await page.goto(stack.webOrigin + "/signin?next=%2F");
  await page.getByLabel("Your email").fill(email, { timeout: 60_000 });
  await page.getByRole("button", { name: "Email me a link" }).click();
  await page.getByRole("heading", { name: "Check your email" }).waitFor({ timeout: 30_000 });
  await page.goto(await mailedLink(stack, email));
  await page.waitForURL((url) => url.origin === stack.webOrigin && url.pathname === "/", { timeout: 60_000 });
  const welcome = page.getByRole("alertdialog", { name: "Welcome to Vorpin" });
  await welcome.getByRole("button", { name: "Continue" }).click({ timeout: 30_000 });
  await welcome.waitFor({ state: "detached" });
  return page;
}

/** Opens a board of the studio and, unless told otherwise, waits until it is live. */
export async function openBoard(page: Page, stack: SignInStack, boardId: string, live = true): Promise<void> {
  await page.goto(`${stack.webOrigin}${STUDIO}/board/${boardId}`);
  await page.getByRole("application", { name: "Whiteboard" }).waitFor({ timeout: 60_000 });
  if (live) await page.getByRole("status").filter({ hasText: "Connecting" }).waitFor({ state: "detached", timeout: 30_000 });
}
