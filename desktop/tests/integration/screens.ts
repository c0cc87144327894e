// Screenshots of the shell's windows under the test's X server, written where the
// run keeps its reports so that a person can look at them after `make test`.
import { execFile } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Display, WebApp } from "./driver";

export const SCREEN_SIZES = [
  { width: 1280, height: 840 },
  { width: 800, height: 600 },
] as const;

function onDisplay(display: Display, command: string, args: string[]): Promise<string> {
  return new Promise((resolve, reject) =>
    execFile(command, args, { env: { ...process.env, DISPLAY: display.name } }, (e, stdout, stderr) =>
      e ? reject(new Error(`${command} ${args.join(" ")}: ${stderr || e.message}`)) : resolve(stdout),
    ),
  );
}

export function screensDir(): string {
  const dir = join(process.env.VORPIN_BUILD ?? "build", "reports", "screens");
  mkdirSync(dir, { recursive: true });
  return dir;
}

async function mainWindow(display: Display): Promise<string> {
  const ids = (await onDisplay(display, "xdotool", ["search", "--onlyvisible", "--name", "^Vorpin$"])).trim().split("\n");
  if (!ids[0]) throw new Error("no visible main window");
  return ids[0];
}

/** Resizes the main window and waits until its page has the new size. */
export async function resizeMain(display: Display, app: Pick<WebApp, "evalIn" | "waitIn">, size: { width: number; height: number }): Promise<void> {
  await onDisplay(display, "xdotool", ["windowsize", await mainWindow(display), String(size.width), String(size.height)]);
  await app.waitIn("main", `return innerWidth === ${size.width} && innerHeight === ${size.height}`, `the page at ${size.width}x${size.height}`);
}

/** Saves the main window's content as "shell-<name>-<width>x<height>.png". */
export async function saveMainScreen(display: Display, app: Pick<WebApp, "evalIn" | "waitIn">, name: string): Promise<string> {
  // Two frames, so that what the last change laid out is painted.
  await app.evalIn("main", `await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;`);
  const info = await onDisplay(display, "xwininfo", ["-id", await mainWindow(display)]);
  const value = (key: string) => Number(new RegExp(`${key}:\\s+(-?\\d+)`).exec(info)?.[1]);
  const [x, y, width, height] = [value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")];
  const file = join(screensDir(), `shell-${name}-${width}x${height}.png`);
  await onDisplay(display, "scrot", ["--overwrite", "-a", `${x},${y},${width},${height}`, file]);
  return file;
}

/** Saves the main window at both sizes, then gives it back the first. */
export async function saveMainScreens(display: Display, app: Pick<WebApp, "evalIn" | "waitIn">, name: string): Promise<void> {
  for (const size of SCREEN_SIZES) {
    await resizeMain(display, app, size);
    await saveMainScreen(display, app, name);
  }
  await resizeMain(display, app, SCREEN_SIZES[0]);
}

/** The text the display's clipboard holds. */
export function clipboardText(display: Display): Promise<string> {
  return onDisplay(display, "xclip", ["-o", "-selection", "clipboard"]);
}

/** Saves another window of the shell (a call window, by its label) as "shell-<name>-<width>x<height>.png". */
export async function saveWindowScreen(display: Display, app: Pick<WebApp, "evalIn" | "waitIn">, label: string, name: string): Promise<string> {
  const size = await app.evalIn<{ w: number; h: number }>(label, `await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return { w: innerWidth, h: innerHeight };`);
  const ids = (await onDisplay(display, "xdotool", ["search", "--onlyvisible", "--name", ".*"])).trim().split("\n").filter(Boolean);
  for (const id of ids) {
    const info = await onDisplay(display, "xwininfo", ["-id", id]).catch(() => "");
    const value = (key: string) => Number(new RegExp(`${key}:\\s+(-?\\d+)`).exec(info)?.[1]);
    const [x, y, width, height] = [value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")];
    if (width !== size.w || height !== size.h) continue;
    const file = join(screensDir(), `shell-${name}-${width}x${height}.png`);
    await onDisplay(display, "scrot", ["--overwrite", "-a", `${x},${y},${width},${height}`, file]);
    return file;
  }
  throw new Error(`no window of ${size.w}x${size.h} for ${label}`);
}
