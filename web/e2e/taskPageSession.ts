// Mina on the task page in Chromium: signed in by her mailed link, the page
// opened on an address, and screenshots at the two window sizes.
import { join } from "node:path";
import type { BrowserContext, Page } from "playwright-core";
import { signInByMail, type SignInStack } from "./signinStack";
import { MINA } from "./standInCalls";
import { saveScreenAs, screensDir } from "./screens";

export const SCREENS = screensDir();

export async function signedInPage(
  stack: SignInStack,
  context: BrowserContext,
  size = { width: 1280, height: 840 },
  email = MINA.email,
): Promise<Page> {
  const page = await context.newPage();
  page.on("console", (m) => {
    // The dev server's own reload socket is not served here.
    if (m.type() === "error" && !/vite|WebSocket/.test(m.text())) process.stderr.write(`page: ${m.text()}\n`);
  });
  await page.setViewportSize(size);
  await signInByMail(page, stack, email);
  return page;
}

/** The task page of `workspace` at `query`, past the work-style picker (whose answer opens the chosen view, so the address is opened again). */
export async function openTasks(stack: SignInStack, page: Page, workspace: string, query: string): Promise<void> {
  const address = `${stack.webOrigin}/p/${workspace}/tasks${query}`;
  await page.goto(address);
  await page.getByRole("toolbar", { name: "Task toolbar" }).waitFor({ timeout: 60_000 });
  const picker = page.getByRole("dialog", { name: "How Do You Like To Work?" });
  if (await picker.isVisible().catch(() => false)) {
    await picker.getByRole("button", { name: "Use this" }).click();
    await picker.waitFor({ state: "detached" });
    await page.waitForURL((url) => url.searchParams.has("view"));
    await page.goto(address);
    await page.getByRole("toolbar", { name: "Task toolbar" }).waitFor({ timeout: 60_000 });
  }
}

export async function shoot(page: Page, name: string): Promise<void> {
  for (const size of [{ width: 1280, height: 840 }, { width: 800, height: 600 }]) {
    await page.setViewportSize(size);
    await page.waitForTimeout(300);
    await saveScreenAs(page, join(SCREENS, `tasks-${name}-${size.width}x${size.height}.png`));
  }
  await page.setViewportSize({ width: 1280, height: 840 });
}

/** Opens the task page's "More task actions" menu and chooses `item`. */
export async function moreAction(page: Page, item: string): Promise<void> {
  await page.getByRole("button", { name: "More task actions" }).click();
  await page.getByRole("menuitem", { name: item }).click();
}
