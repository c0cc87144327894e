// Debian's Chromium, driven headless; the tests never download a browser of their own.
import { chromium, type Browser, type Page } from "playwright-core";

export const chromiumPath = process.env.VORPIN_CHROMIUM ?? "/usr/bin/chromium";

/**
 * `home` holds the NSS database Chromium trusts certificates from (netns.sh --host makes one);
 * `fakeMedia` gives pages Chromium's own fake camera and microphone, allowed without asking.
 */
export function launchChromium(options: { home?: string; fakeMedia?: boolean } = {}): Promise<Browser> {
  return chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: [
      "--no-sandbox", "--disable-background-networking",
      ...(options.fakeMedia ? ["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream"] : []),
    ],
    ...(options.home ? { env: { ...process.env, HOME: options.home } } : {}),
  });
}

// Aborts the client's bundled scripts, leaving only what the page itself runs
// before the app: the inline scripts and the theme script.
export async function blockAppScripts(page: Page): Promise<void> {
  await page.route(/\/assets\/[^?#]*\.m?js(?:[?#].*)?$/, (route) => route.abort());
}

// Polls a condition in Node until it holds; the time-out is generous because
// a loaded CI machine may be slow, and nothing here measures speed.
export async function until<T>(
  what: string,
  probe: () => Promise<T | undefined | null | false>,
  timeoutMs = 20_000,
): Promise<T> {
  const end = Date.now() + timeoutMs;
  let last: unknown;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? `: ${String(last)}` : ""}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
