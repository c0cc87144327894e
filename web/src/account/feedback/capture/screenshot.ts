// The screenshot of a feedback report: the shell's own picture when it has
// one (the Linux shell refuses at once), else the in-page capture, loaded on
// first use.
import { call } from "../../../app/bridge/commands.js";
import { isDesktopShell } from "../../../app/desktop/index.js";

export const NATIVE_WAIT_MS = 3_500;
const MIN_BYTES = 8;
const MAX_BYTES = 3_145_728;
const FRAMES_WAIT_MS = 1_000;
export const SCREEN_CHANGED = "Return to the screen where you opened Feedback and retry the screenshot.";

export class ScreenChanged extends Error {}

export interface Screenshot {
  image: string;
  omitted: number;
}

function twoFrames(): Promise<void> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("Screenshot capture timed out")), FRAMES_WAIT_MS);
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        clearTimeout(timer);
        resolve();
      }),
    );
  });
}

function dataUrl(bytes: Uint8Array): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return "data:image/jpeg;base64," + btoa(text);
}

/** The shell's picture within 3.5 s, or null on any failure. */
export async function nativeFeedbackScreenshot(command: () => Promise<unknown> = () => call("capture_feedback_screenshot")): Promise<string | null> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    const answer = await Promise.race([
      command(),
      new Promise<null>((resolve) => {
        timer = setTimeout(() => resolve(null), NATIVE_WAIT_MS);
      }),
    ]);
    const bytes = answer instanceof ArrayBuffer ? new Uint8Array(answer) : answer instanceof Uint8Array ? answer : null;
    if (!bytes || bytes.length < MIN_BYTES || bytes.length > MAX_BYTES) return null;
    return dataUrl(bytes);
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

/** Takes the screenshot of the screen named by `screenKey`; `currentKey` tells whether the screen is still that one. */
export async function captureFeedbackScreenshot(screenKey: string, currentKey: () => string): Promise<Screenshot> {
  const root = document.documentElement;
  const mark = crypto.randomUUID();
  root.setAttribute("data-feedback-capture", mark);
  const same = () => {
    if (currentKey() !== screenKey) throw new ScreenChanged(SCREEN_CHANGED);
  };
  try {
    await twoFrames();
    same();
    if (isDesktopShell) {
      const native = await nativeFeedbackScreenshot();
      same();
      if (native) return { image: native, omitted: 0 };
    }
    const { captureWebScreen } = await import("./captureWebScreen.js");
    same();
    const shot = await captureWebScreen();
    same();
    return shot;
  } finally {
    if (root.getAttribute("data-feedback-capture") === mark) root.removeAttribute("data-feedback-capture");
  }
}
