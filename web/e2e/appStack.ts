// The real client from Vite's dev server against a stand-in, signed in with a
// password through the stack's emulator (see appPage.ts).
import type { Browser, BrowserContext, Page } from "playwright-core";
import { until } from "./browser";
import { PAGE_DEPENDENCIES, pageSettings, startDevStack, type DevStack } from "./devStack";

export function startAppStack(name: string, extra: Record<string, string> = {}): Promise<DevStack> {
  return startDevStack({
    name,
    settings: (s, _origin, port) => ({ ...pageSettings(s, port), VITE_STORAGE_HOST: "127.0.0.1", ...extra }),
    optimizeDeps: {
      entries: ["e2e/appPage.ts", "src/chat/outbox/outbox.worker.ts", "src/chat/cache/chatCache.worker.ts"],
      include: [...PAGE_DEPENDENCIES, "emoji-mart", "@tanstack/react-virtual"],
    },
  });
}

/** A page of the real client whose entry also offers the password sign-in. */
export async function appPage(context: BrowserContext): Promise<Page> {
  const page = await context.newPage();
  // The page's own script tag gets the wrapper; the wrapper's import of the real entry passes.
  await page.route(/\/src\/main\.tsx(?:\?(?!entry).*)?$/, (route) =>
    route.fulfill({ contentType: "text/javascript", body: 'import "/e2e/appPage.ts";' }));
  return page;
}

/** Signs the tab in and waits until the client knows who it is. */
export async function signInApp(page: Page, stack: DevStack, who: { email: string; password: string }): Promise<void> {
  await page.goto(stack.webOrigin + "/");
  await until("the client", () => page.evaluate(() => "testAccounts" in window), 90_000);
  await page.evaluate(([e, p]) => (window as any).testAccounts.signIn(e, p), [who.email, who.password]);
}

export type { Browser };
