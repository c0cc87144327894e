// Screenshots of the screens a test drives, written where the test run keeps its
// reports so that a person can look at them after `make test`. Each screen saved
// is also checked by axe as it stands: a serious or critical finding fails the test.
import { mkdirSync, writeFileSync } from "node:fs";
import { basename, dirname, join } from "node:path";
import type { Page } from "playwright-core";
import { expect } from "vitest";
import { auditLines } from "./axe";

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

export interface ScreenOptions {
  /** false for pages that are not the client's own (a stand-in's provider page) or a screen kept only to show a failure. */
  audit?: boolean;
}

/** Saves the page as it is now, named "chromium-<name>-<width>x<height>.png". */
export async function saveScreen(page: Page, name: string, options: ScreenOptions = {}): Promise<string> {
  const size = page.viewportSize();
  return saveScreenAs(page, join(screensDir(), `chromium-${name}-${size?.width ?? 0}x${size?.height ?? 0}.png`), options);
}

/** Saves the page as it is now into `file`, then checks it. */
export async function saveScreenAs(page: Page, file: string, { audit = true }: ScreenOptions = {}): Promise<string> {
  mkdirSync(dirname(file), { recursive: true });
  await page.screenshot({ path: file });
  if (process.env.VORPIN_STYLE_DUMPS) await dumpStyles(page, join(process.env.VORPIN_STYLE_DUMPS, basename(file, ".png") + ".json"));
  if (audit) await checkScreen(page, basename(file, ".png"));
  return file;
}

/** Checks the page as it is now without saving it. */
export async function checkScreen(page: Page, name: string): Promise<void> {
  const found = await auditLines(page, name);
  if (found.length) process.stderr.write(found.join("\n") + "\n");
  // Outside a test (a hook) there is nothing to mark, so the finding stops the hook.
  const check = expect.getState().currentTestName === undefined ? expect : expect.soft;
  check(found, `accessibility findings on ${name}`).toEqual([]);
}

/** A screen saved only when VORPIN_SCREENS_DIR asks for it (the call pages), and checked either way. */
export async function askedScreen(page: Page, name: string): Promise<void> {
  const dir = process.env.VORPIN_SCREENS_DIR;
  if (dir) await saveScreenAs(page, join(dir, name + ".png"));
  else await checkScreen(page, name);
}

// What a change of style sheets may not move: with VORPIN_STYLE_DUMPS set, each saved
// screen's computed styles are written beside it as JSON, element by element, so that
// a restyle can be compared property by property before and after.
const DUMPED = [
  "display", "position", "top", "right", "bottom", "left", "z-index", "box-sizing", "width", "height", "min-width", "max-width", "min-height", "max-height",
  "margin-top", "margin-right", "margin-bottom", "margin-left", "padding-top", "padding-right", "padding-bottom", "padding-left",
  "border-top", "border-right", "border-bottom", "border-left", "border-radius", "outline", "box-shadow", "background-color", "background-image",
  "color", "opacity", "visibility", "cursor", "overflow-x", "overflow-y", "flex-direction", "flex-wrap", "flex-grow", "flex-shrink", "flex-basis",
  "align-items", "align-self", "align-content", "justify-content", "justify-items", "justify-self", "row-gap", "column-gap", "order",
  "grid-template-columns", "grid-template-rows", "grid-template-areas", "grid-column", "grid-row", "grid-auto-flow",
  "font-family", "font-size", "font-weight", "font-style", "font-variant-numeric", "line-height", "letter-spacing", "text-align", "text-decoration-line",
  "text-transform", "text-overflow", "white-space", "overflow-wrap", "word-break", "list-style-type", "-webkit-line-clamp", "transform", "clip",
];

async function dumpStyles(page: Page, file: string): Promise<void> {
  const { styles, classes } = await page.evaluate((props) => {
    const out: Record<string, string> = {};
    const names: Record<string, string> = {};
    const walk = (el: Element, path: string) => {
      const cs = getComputedStyle(el);
      out[path] = props.map((p) => cs.getPropertyValue(p)).join("|");
      names[path] = el.getAttribute("class") ?? "";
      let i = 0;
      for (const c of el.children) walk(c, `${path}/${c.tagName.toLowerCase()}${i++}`);
    };
    walk(document.body, "body");
    return { styles: out, classes: names };
  }, DUMPED);
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, JSON.stringify({ props: DUMPED, styles, classes }));
}
