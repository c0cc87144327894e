// Mina on the task page in Chromium: signed in by her mailed link, the page
// opened on an address, and screenshots at the two window sizes.
import { join } from "node:path";
import type { BrowserContext, Page } from "playwright-core";
import { mailedLink, type SignInStack } from "./signinStack";
import { MINA } from "./standInCalls";

export const SCREENS = join(process.cwd(), "build/reports/screens");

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
  await page.goto(stack.webOrigin + "/signin?next=%2F");
  await page.getByLabel("Your email").fill(email, { timeout: 60_000 });
  await page.getByRole("button", { name: "Email me a link" }).click();
  await page.getByRole("heading", { name: "Check your email" }).waitFor({ timeout: 30_000 });
  await page.goto(await mailedLink(stack, email));
  await page.waitForURL((url) => url.origin === stack.webOrigin && url.pathname === "/", { timeout: 60_000 });
  // Only a first sign-in asks about product news.
  const welcome = page.getByRole("alertdialog", { name: "Welcome to Vorpin" });
  if (await welcome.waitFor({ timeout: 5_000 }).then(() => true, () => false)) {
    await welcome.getByRole("button", { name: "Continue" }).click();
    await welcome.waitFor({ state: "detached" });
  }
  return page;
}

/** The task page of `workspace` at `query`, past the work-style picker (whose answer opens the chosen view, so the address is opened again). */
export async function openTasks(stack: SignInStack, page: Page, workspace: string, query: string): Promise<void> {
  const address = `${stack.webOrigin}/p/${workspace}/tasks${query}`;
  await page.goto(address);
  await page.getByRole("toolbar", { name: "Task toolbar" }).waitFor({ timeout: 60_000 });
  const picker = page.getByRole("alertdialog", { name: "How Do You Like To Work?" });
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
    await page.screenshot({ path: join(SCREENS, `tasks-${name}-${size.width}x${size.height}.png`) });
  }
  await page.setViewportSize({ width: 1280, height: 840 });
}

/** Opens the task page's "More task actions" menu and chooses `item`. */
export async function moreAction(page: Page, item: string): Promise<void> {
  await page.getByRole("button", { name: "More task actions" }).click();
  await page.getByRole("menuitem", { name: item }).click();
}
