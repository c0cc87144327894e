// What the task screens' browser tests share: Mina signed in by her mailed
// link, the task page opened on a query, the service's calls, and screenshots
// at the two window sizes.
import { join } from "node:path";
import type { BrowserContext, Page } from "playwright-core";
import { mailedLink, type SignInStack } from "./signinStack";
import { controlCalls, MINA, type SeedSession } from "./standInCalls";

export const STUDIO = "5eed0a01";
export const SCREENS = join(process.cwd(), "build/reports/screens");

export interface LoggedRequest {
  method: string;
  path: string;
  query: Record<string, string>;
  body: unknown;
  status: number | null;
}

export function taskScreens(stack: () => SignInStack, session: () => SeedSession) {
  const control = controlCalls(() => stack().service);

  async function api<T>(path: string, init: { method?: string; body?: unknown } = {}): Promise<T> {
    const answer = await fetch(`${stack().service.apiOrigin}/api/v1${path}`, {
      method: init.method ?? "GET",
      headers: { Authorization: "Bearer " + session().token, ...(init.body === undefined ? {} : { "Content-Type": "application/json" }) },
      body: init.body === undefined ? undefined : JSON.stringify(init.body),
    });
    if (!answer.ok) throw new Error(`${path}: ${answer.status} ${await answer.text()}`);
    const text = await answer.text();
    return (text ? JSON.parse(text) : undefined) as T;
  }

  async function requests(path?: string): Promise<LoggedRequest[]> {
    return (await control<{ requests: LoggedRequest[] }>("GET", "/requests" + (path ? `?path=${encodeURIComponent(path)}` : ""))).requests;
  }

  /** Mina signs in by her mailed link and says no to news. */
  async function signedInPage(context: BrowserContext, size = { width: 1280, height: 840 }): Promise<Page> {
    const page = await context.newPage();
    page.on("console", (m) => {
      // The dev server's own reload socket is not served here.
      if (m.type() === "error" && !/vite|WebSocket/.test(m.text())) process.stderr.write(`page: ${m.text()}\n`);
    });
    await page.setViewportSize(size);
    await page.goto(stack().webOrigin + "/signin?next=%2F");
    await page.getByLabel("Your email").fill(MINA.email, { timeout: 60_000 });
    await page.getByRole("button", { name: "Email me a link" }).click();
    await page.getByRole("heading", { name: "Check your email" }).waitFor({ timeout: 30_000 });
    await page.goto(await mailedLink(stack(), MINA.email));
    await page.waitForURL((url) => url.origin === stack().webOrigin && url.pathname === "/", { timeout: 60_000 });
    // Only a first sign-in asks about product news.
    const welcome = page.getByRole("alertdialog", { name: "Welcome to Vorpin" });
    if (await welcome.waitFor({ timeout: 5_000 }).then(() => true, () => false)) {
      await welcome.getByRole("button", { name: "Continue" }).click();
      await welcome.waitFor({ state: "detached" });
    }
    return page;
  }

  async function openTasks(page: Page, query: string): Promise<void> {
    await page.goto(`${stack().webOrigin}/p/${STUDIO}/tasks${query}`);
    await page.getByRole("toolbar", { name: "Task toolbar" }).waitFor({ timeout: 60_000 }).catch(async (e: unknown) => {
      await page.screenshot({ path: join(SCREENS, "tasks-failed.png") });
      process.stderr.write((await requests()).map((r) => `${r.method} ${r.path} ${JSON.stringify(r.query)} ${r.status}`).join("\n") + "\n");
      process.stderr.write(await page.evaluate(() => document.querySelector(".tasks-page")?.outerHTML ?? "no page") + "\n");
      throw e;
    });
    const picker = page.getByRole("alertdialog", { name: "How Do You Like To Work?" });
    if (await picker.isVisible().catch(() => false)) {
      await picker.getByRole("button", { name: "Use this" }).click();
      await picker.waitFor({ state: "detached" });
    }
  }

  async function shoot(page: Page, name: string): Promise<void> {
    for (const size of [{ width: 1280, height: 840 }, { width: 800, height: 600 }]) {
      await page.setViewportSize(size);
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(SCREENS, `tasks-${name}-${size.width}x${size.height}.png`) });
    }
    await page.setViewportSize({ width: 1280, height: 840 });
  }

  return { api, control, requests, signedInPage, openTasks, shoot };
}
