// The task page's browser test stack: the dev server and stand-in, Chromium,
// Mina signed in by her mailed link, and the calls the task tests make.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll } from "vitest";
import { launchChromium } from "./browser";
import { mailedLink, startSignInStack, type SignInStack } from "./signinStack";
import { controlCalls, MINA, signInSeed, type ControlCall, type SeedSession } from "./standInCalls";

export const STUDIO = "5eed0a01";
export const SCREENS = join(process.cwd(), "build/reports/screens");

export interface LoggedRequest {
  seq: number;
  method: string;
  path: string;
  query: Record<string, string>;
  body: unknown;
  status: number | null;
}

export interface TaskPageStack {
  readonly stack: SignInStack;
  readonly browser: Browser;
  readonly mina: SeedSession;
  control: ControlCall;
  api<T>(path: string, init?: { method?: string; body?: unknown }): Promise<T>;
  requests(): Promise<LoggedRequest[]>;
  /** Mina signs in by her mailed link and says no to news. */
  signedInPage(context: BrowserContext, size?: { width: number; height: number }): Promise<Page>;
  /** The studio's task page with `query`, the work-style picker answered. */
  openTasks(page: Page, query: string): Promise<void>;
  /** Screenshots at 1280×840 and 800×600 as build/reports/screens/tasks-NAME-WxH.png. */
  shoot(page: Page, name: string): Promise<void>;
}

/** Starts the stack before the file's tests and stops it after them. */
export function useTaskPageStack(): TaskPageStack {
  let stack: SignInStack;
  let browser: Browser;
  let mina: SeedSession;
  const control = controlCalls(() => stack.service);

  beforeAll(async () => {
    stack = await startSignInStack();
    browser = await launchChromium();
    mina = await signInSeed(stack.service, MINA);
    mkdirSync(SCREENS, { recursive: true });
  });
  afterAll(async () => {
    await browser?.close();
    await stack?.stop();
  });

  const api = async <T>(path: string, init: { method?: string; body?: unknown } = {}): Promise<T> => {
    const answer = await fetch(`${stack.service.apiOrigin}/api/v1${path}`, {
      method: init.method ?? "GET",
      headers: { Authorization: "Bearer " + mina.token, ...(init.body === undefined ? {} : { "Content-Type": "application/json" }) },
      body: init.body === undefined ? undefined : JSON.stringify(init.body),
    });
    if (!answer.ok) throw new Error(`${path}: ${answer.status} ${await answer.text()}`);
    const text = await answer.text();
    return (text ? JSON.parse(text) : undefined) as T;
  };
  const requests = async () => (await control<{ requests: LoggedRequest[] }>("GET", "/requests")).requests;

  return {
    get stack() {
      return stack;
    },
    get browser() {
      return browser;
    },
    get mina() {
      return mina;
    },
    control,
    api,
    requests,
    async signedInPage(context, size = { width: 1280, height: 840 }) {
      const page = await context.newPage();
      page.on("console", (m) => {
        // The dev server's own reload socket is not served here.
        if (m.type() === "error" && !/vite|WebSocket/.test(m.text())) process.stderr.write(`page: ${m.text()}\n`);
      });
      await page.setViewportSize(size);
      await page.goto(stack.webOrigin + "/signin?next=%2F");
      await page.getByLabel("Your email").fill(MINA.email, { timeout: 60_000 });
      await page.getByRole("button", { name: "Email me a link" }).click();
      await page.getByRole("heading", { name: "Check your email" }).waitFor({ timeout: 30_000 });
      await page.goto(await mailedLink(stack, MINA.email));
      await page.waitForURL((url) => url.origin === stack.webOrigin && url.pathname === "/", { timeout: 60_000 });
      const welcome = page.getByRole("alertdialog", { name: "Welcome to Vorpin" });
      if (await welcome.waitFor({ timeout: 5_000 }).then(() => true, () => false)) {
        await welcome.getByRole("button", { name: "Continue" }).click();
        await welcome.waitFor({ state: "detached" });
      }
      return page;
    },
    async openTasks(page, query) {
      await page.goto(`${stack.webOrigin}/p/${STUDIO}/tasks${query}`);
      await page.getByRole("toolbar", { name: "Task toolbar" }).waitFor({ timeout: 60_000 }).catch(async (e: unknown) => {
        await page.screenshot({ path: join(SCREENS, "tasks-failed.png") });
        process.stderr.write(await page.evaluate(() => document.querySelector(".tasks-page")?.outerHTML ?? "no page") + "\n");
        throw e;
      });
      const picker = page.getByRole("alertdialog", { name: "How Do You Like To Work?" });
      if (await picker.isVisible().catch(() => false)) {
        await picker.getByRole("button", { name: "Use this" }).click();
        await picker.waitFor({ state: "detached" });
        // The choice opens its own view: the asked-for one comes back with the address.
        await page.goto(`${stack.webOrigin}/p/${STUDIO}/tasks${query}`);
        await page.getByRole("toolbar", { name: "Task toolbar" }).waitFor({ timeout: 60_000 });
      }
    },
    async shoot(page, name) {
      for (const size of [{ width: 1280, height: 840 }, { width: 800, height: 600 }]) {
        await page.setViewportSize(size);
        await page.waitForTimeout(300);
        await page.screenshot({ path: join(SCREENS, `tasks-${name}-${size.width}x${size.height}.png`) });
      }
      await page.setViewportSize({ width: 1280, height: 840 });
    },
  };
}
