// One stand-in and one Chromium for a whole test file, with the demo seed put back
// before each case. Vitest loads this module once per file, so each file that
// calls `useSignInSuite` gets a stack of its own.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach } from "vitest";
import { launchChromium } from "./browser";
import { SCREEN_SIZES, saveScreen } from "./screens";
import { startSignInStack, type SignInStack } from "./signinStack";
import { controlCalls } from "./standInCalls";

export let stack: SignInStack;
export let browser: Browser;
export const control = controlCalls(() => stack.service);

/** One request as the stand-in's request log keeps it. */
export interface Logged<Body = unknown> {
  seq: number;
  method: string;
  path: string;
  body: Body;
  status: number | null;
}

/** The logged requests whose path begins with `path`. */
export const requests = async <Body = unknown>(path: string): Promise<Logged<Body>[]> =>
  (await control<{ requests: Logged<Body>[] }>("GET", "/requests?path=" + encodeURIComponent(path))).requests;

export function useSignInSuite(): void {
  beforeAll(async () => {
    stack = await startSignInStack();
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
    await stack?.stop();
  });
  beforeEach(async () => {
    await control("POST", "/reset");
  });
}

/** Saves the page at both window sizes, then leaves it at the first. */
export async function shootSizes(page: Page, name: string): Promise<void> {
  for (const size of SCREEN_SIZES) {
    await page.setViewportSize(size);
    await page.waitForTimeout(250);
    await saveScreen(page, name);
  }
  await page.setViewportSize(SCREEN_SIZES[0]);
}
