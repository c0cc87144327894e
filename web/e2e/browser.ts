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
