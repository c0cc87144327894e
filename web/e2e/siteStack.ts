// The built client on the hosts it is built for: the web app origin and the two
// public-site hosts by their real names over https on port 443 (the namespace of
// scripts/netns.sh --host makes them and trusts its test CA), beside the stand-in
// on the API and emulator addresses compiled into the build. Those addresses are
// fixed, so the site's test files take turns on them within one namespace.
import { readFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { launchChromium, until } from "./browser";
import { buildDir, buildSettings } from "./server";
import { controlCalls, type ControlCall } from "./standInCalls";
import { takeTurn } from "./turns";
import type { StandIn } from "./devStack";

export { buildSettings };

const root = fileURLToPath(new URL("../..", import.meta.url));

const settings = buildSettings();
export const APP_ORIGIN = new URL(settings.VITE_WEB_APP_ORIGIN!).origin;
export const APEX = settings.VITE_PUBLIC_HOST!;
export const WWW = settings.VITE_PUBLIC_HOST_WWW!;
export const APEX_ORIGIN = "https://" + APEX;
export const WWW_ORIGIN = "https://" + WWW;

interface StandInModule {
  startDevService(options: Record<string, unknown>): Promise<StandIn>;
}

export interface SiteStack {
  service: StandIn;
  control: ControlCall;
  browser: Browser;
  stop(): Promise<void>;
}

/** `crossSiteStorage`: frames of the public host inside the web app (another site here) get storage. */
export async function startSiteStack(options: { crossSiteStorage?: boolean } = {}): Promise<SiteStack> {
  const home = process.env.VORPIN_TLS_HOME;
  const tlsDir = process.env.VORPIN_TLS_DIR;
  const hosts = process.env.VORPIN_TLS_HOSTS ?? "";
  if (!home || !tlsDir || !hosts.includes(APEX + "=") || !hosts.includes(WWW + "=")) {
    throw new Error(`run this file inside scripts/netns.sh --host ${APEX} --host ${WWW} (scripts/test-all.sh does)`);
  }
  const release = await takeTurn(tlsDir, "site-stack");
  const cleanups: (() => Promise<void> | void)[] = [release];
  const stop = async () => {
    for (const cleanup of cleanups.splice(0).reverse()) {
      try {
        await cleanup();
      } catch (e) {
        process.stderr.write(`site stack: cleanup failed: ${String(e)}\n`);
      }
    }
  };
  try {
    const devservice = join(root, "devservice");
    const built = join(devservice, "dist/index.js");
    const entry = existsSync(built) ? built : join(devservice, "src/index.ts");
    const module = (await import(/* @vite-ignore */ pathToFileURL(entry).href)) as StandInModule;
    const service = await module.startDevService({
      port: Number(new URL(settings.VITE_API_ORIGIN!).port),
      controlPort: 0,
      auth: { port: Number(new URL(settings.VITE_AUTH_EMULATOR!).port) },
      webAppOrigin: APP_ORIGIN,
      site: { webDir: buildDir(), publicHosts: [APEX, WWW] },
    });
    cleanups.push(() => service.stop());
    const browser = await launchChromium({ home, crossSiteStorage: options.crossSiteStorage === true });
    cleanups.push(() => browser.close());
    return { service, control: controlCalls(() => service), browser, stop };
  } catch (e) {
    await stop();
    throw e;
  }
}

/** Messages the page logged as errors, and uncaught exceptions. */
export function watchErrors(page: Page): string[] {
  const errors: string[] = [];
  page.on("console", (m) => {
    if (m.type() === "error") errors.push(m.text());
  });
  page.on("pageerror", (e) => errors.push(String(e)));
  return errors;
}

/** A fresh browser context, which stores nothing between tests. */
export async function freshPage(stack: SiteStack, viewport = { width: 1280, height: 840 }): Promise<{ context: BrowserContext; page: Page }> {
  const context = await stack.browser.newContext({ viewport });
  const page = await context.newPage();
  return { context, page };
}

/** Waits until the route's page is mounted (its level-one heading is there). */
export async function pageShown(page: Page, heading?: string): Promise<void> {
  await until(
    "the page's heading",
    () => page.evaluate((h) => {
      const found = document.querySelector("main h1");
      return found !== null && (h === null || found.textContent === h);
    }, heading ?? null),
    60_000,
  );
}

/** The data layer's calls as plain arrays. */
export function dataLayer(page: Page): Promise<unknown[][]> {
  return page.evaluate(() => ((window as unknown as { dataLayer?: ArrayLike<unknown>[] }).dataLayer ?? []).map((entry) => Array.from(entry)));
}
