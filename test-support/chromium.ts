// Debian's Chromium, driven headless; the tests never download a browser of their own.
import { chromium, type Browser } from "playwright-core";
import { atUsualPriority } from "./ahead";

export const chromiumPath = process.env.VORPIN_CHROMIUM ?? "/usr/bin/chromium";

// Headless Chromium still builds the address bar's pop-up page (a browser-UI renderer)
// for every new window and keeps it busy for a second or two: with a context per case
// that was a core's worth of work nobody looks at.
const BROWSER_UI_PAGES = ["PreloadTopChromeWebUI", "WebUIOmniboxAimPopup", "WebUIOmniboxPopup"];

/**
 * `home` holds the NSS database Chromium trusts certificates from (netns.sh --host makes one);
 * `fakeMedia` gives pages Chromium's own fake camera and microphone, allowed without asking;
 * `autoplay` lets pages play sound without a click (call pages);
 * `crossSiteStorage` gives frames of another site than their page their own (partitioned)
 * storage, which this Chromium otherwise denies them, as it would a same-site frame.
 */
export async function launchChromium(
  options: { home?: string; fakeMedia?: boolean; autoplay?: boolean; crossSiteStorage?: boolean } = {},
): Promise<Browser> {
  // Chromium reads only the last --disable-features, so every switched-off feature goes in one.
  const disabled = [...BROWSER_UI_PAGES, ...(options.crossSiteStorage ? ["TrackingProtection3pcd"] : [])];
  return withBusyLimits(await atUsualPriority(() => chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: [
      "--no-sandbox", "--disable-background-networking", "--disable-features=" + disabled.join(","),
      ...(options.fakeMedia ? ["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream"] : []),
      ...(options.autoplay ? ["--autoplay-policy=no-user-gesture-required"] : []),
    ],
    ...(options.home ? { env: { ...process.env, HOME: options.home } } : {}),
  })));
}

/** How long a page may take to load; the tests' other waits on a page are as long. */
export const NAVIGATION_LIMIT_MS = 60_000;

/**
 * A page's first load parses the whole client, which on a loaded machine takes longer
 * than Playwright's 30 s for a navigation: every context of this browser, and the one
 * of each newPage, gets the tests' own limit.
 */
export function withBusyLimits(browser: Browser): Browser {
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    context.setDefaultNavigationTimeout(NAVIGATION_LIMIT_MS);
    return context;
  };
  return browser;
}
