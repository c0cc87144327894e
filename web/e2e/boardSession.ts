// People signed in to their own Chromium windows on one board of the Studio workspace.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { mailedLink, type SignInStack } from "./signinStack";

export const STUDIO = "/p/5eed0a01-harbor-lights-studio";

export interface BoardSessionEnv {
  stack: SignInStack;
  browser: Browser;
  boardId: string;
}

export function boardSession(env: () => BoardSessionEnv, contexts: BrowserContext[]) {
  async function signedIn(email: string, viewport = { width: 1280, height: 840 }, options: { acceptDownloads?: boolean } = {}): Promise<Page> {
    const { stack, browser } = env();
    const context = await browser.newContext({ viewport, ...options });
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

  async function openBoard(page: Page, live = true): Promise<void> {
    const { stack, boardId } = env();
    await page.goto(`${stack.webOrigin}${STUDIO}/board/${boardId}`);
    await page.getByRole("application", { name: "Whiteboard" }).waitFor({ timeout: 60_000 });
    if (live) await page.getByRole("status").filter({ hasText: "Connecting" }).waitFor({ state: "detached", timeout: 30_000 });
  }

  return { signedIn, openBoard };
}
