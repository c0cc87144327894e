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
  // Each held load goes on before the holding stops (a route still held then would be
  // handled twice); one for a page already closed has nowhere to go.
  const going: Promise<void>[] = [];
  await page.route(file, (route) => {
    const load = held.then(() => route.continue()).catch(() => undefined);
    going.push(load);
    return load;
  });
  return async () => {
    release();
    await Promise.all(going);
    await page.unroute(file);
  };
}
