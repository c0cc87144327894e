// The task page's browser test stack: the dev server and stand-in, Chromium,
// Mina's session on the studio's task page, and the calls the task tests make.
import { mkdirSync } from "node:fs";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll } from "vitest";
import { launchChromium } from "./browser";
import { startSignInStack, type SignInStack } from "./signinStack";
import { controlCalls, MINA, signInSeed, type ControlCall, type SeedSession } from "./standInCalls";
import { openTasks, SCREENS, shoot, signedInPage } from "./taskPageSession";

export { SCREENS };
export const STUDIO = "5eed0a01";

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
    signedInPage: (context, size) => signedInPage(stack, context, size),
    openTasks: (page, query) => openTasks(stack, page, STUDIO, query),
    shoot,
  };
}
