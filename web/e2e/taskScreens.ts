// What the Studio's task screen tests share beside the task page session:
// the service's calls as Mina, its request log, and the page opened with a
// report of what it asked for when it does not come.
import { join } from "node:path";
import type { BrowserContext, Page } from "playwright-core";
import type { SignInStack } from "./signinStack";
import { controlCalls, type SeedSession } from "./standInCalls";
import { openTasks as openTaskPage, SCREENS, shoot, signedInPage as signIn } from "./taskPageSession";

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

  const signedInPage = (context: BrowserContext, size?: { width: number; height: number }, email?: string): Promise<Page> =>
    signIn(stack(), context, size, email);

  /** The Studio's task page at `query`; a page that does not come tells what it asked for. */
  async function openTasks(page: Page, query: string): Promise<void> {
    await openTaskPage(stack(), page, STUDIO, query).catch(async (e: unknown) => {
      await page.screenshot({ path: join(SCREENS, "tasks-failed.png") });
      process.stderr.write((await requests()).map((r) => `${r.method} ${r.path} ${JSON.stringify(r.query)} ${r.status}`).join("\n") + "\n");
      process.stderr.write(await page.evaluate(() => document.querySelector(".tasks-page")?.outerHTML ?? "no page") + "\n");
      throw e;
    });
  }

  return { api, control, requests, signedInPage, openTasks, shoot };
}
