// Helpers of the browser tests; the Chromium launch and the wait for a state are
// shared with the shell's tests.
import type { Page } from "playwright-core";

export { chromiumPath, launchChromium, withBusyLimits } from "../../test-support/chromium";
export { until } from "../../test-support/until";

// Aborts the client's bundled scripts, leaving only what the page itself runs
// before the app: the inline scripts and the theme script.
export async function blockAppScripts(page: Page): Promise<void> {
  await page.route(/\/assets\/[^?#]*\.m?js(?:[?#].*)?$/, (route) => route.abort());
}

/**
 * Holds back the page's loading of a worker's script (its file in the built client or
 * among the sources) until the returned release is called: work handed to that worker
 * is then surely still under way. The release also stops the holding.
 */
export async function holdWorker(page: Page, name: string): Promise<() => Promise<void>> {
  const file = new RegExp(`/${name}\\.worker[.-][^/]*$`);
  let release = () => {};
  const held = new Promise<void>((resolve) => (release = resolve));
  await page.route(file, async (route) => {
    await held;
    await route.continue();
  });
  return async () => {
    release();
    await page.unroute(file);
  };
}
