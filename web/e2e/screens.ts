// Screenshots of the screens a test drives, written where the test run keeps its
// reports so that a person can look at them after `make test`.
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import type { Page } from "playwright-core";

/** The two window sizes every screen is looked at in. */
export const SCREEN_SIZES = [
  { width: 1280, height: 840 },
  { width: 800, height: 600 },
] as const;

export function screensDir(): string {
  // The suite runs on BUILD/web, and the reports of a run live in BUILD/reports.
  const dir = join(dirname(process.env.VORPIN_WEB_BUILD ?? "build/web"), "reports", "screens");
  mkdirSync(dir, { recursive: true });
  return dir;
}

/** Saves the page as it is now, named "chromium-<name>-<width>x<height>.png". */
export async function saveScreen(page: Page, name: string): Promise<string> {
  const size = page.viewportSize();
  const file = join(screensDir(), `chromium-${name}-${size?.width ?? 0}x${size?.height ?? 0}.png`);
  await page.screenshot({ path: file });
  return file;
}
