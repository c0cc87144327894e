// The files the client exports (a board's SVG, PNGs and PDFs, a task report's PNG,
// pages and PDF, a poll's PNG and PDF) in Debian's Chromium, made from fixed
// inputs: each must have the bytes recorded in exportDigests.json for this engine,
// which were made by the exports as they were before they left the main thread,
// both where pictures are put together and encoded in workers and where the
// engine has no OffscreenCanvas and the page does it all, or a worker breaks and
// the page takes its work over.
// VORPIN_RECORD_EXPORT_DIGESTS=1 records this engine's digests instead.
import { readFileSync, writeFileSync } from "node:fs";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium, until } from "./browser";
import { PAGE_DEPENDENCIES, startDevStack, type DevStack } from "./devStack";

const DIGESTS = new URL("./exportDigests.json", import.meta.url);

interface Recorded {
  engines: Record<string, Record<string, string>>;
}

let stack: DevStack;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  stack = await startDevStack({
    name: "export bytes stack",
    settings: () => ({}),
    optimizeDeps: { entries: ["e2e/exportsPage.ts", "src/board/export/*.ts", "src/app/pdf/*.ts"], include: [...PAGE_DEPENDENCIES, "fflate"] },
  });
  browser = await launchChromium();
  // The report writes its date and time in the page's language and zone.
  const context = await browser.newContext({ locale: "en-US", timezoneId: "UTC", viewport: { width: 1280, height: 840 } });
  page = await context.newPage();
  await page.route(/\/src\/main\.tsx(?:\?.*)?$/, (route) => route.fulfill({ contentType: "text/javascript", body: 'import "/e2e/exportsPage.ts";' }));
  await page.goto(stack.webOrigin + "/");
  await until("the export page", () => page.evaluate(() => document.querySelector("#ready") !== null), 60_000);
}, 180_000);

afterAll(async () => {
  await browser?.close();
  await stack?.stop();
});

/** Recorded digests are per engine version: another engine draws other pixels. */
const engine = () => "chromium-" + browser.version().split(".")[0];

type DigestsPage = { exportDigests(): Promise<Record<string, string>> };

function recordedDigests(): Record<string, string> {
  const want = (JSON.parse(readFileSync(DIGESTS, "utf8")) as Recorded).engines[engine()];
  if (!want) throw new Error(`no export digests are recorded for ${engine()}: record them with the exports of a known-good commit (VORPIN_RECORD_EXPORT_DIGESTS=1)`);
  return want;
}

// The board benchmark records its own board's files beside these.
const only = (made: Record<string, string>, want: Record<string, string>) => Object.fromEntries(Object.keys(made).map((name) => [name, want[name]]));

describe("export files", () => {
  it("are the same bytes as the recorded ones for the same inputs", async () => {
    const made = await page.evaluate(() => (window as unknown as DigestsPage).exportDigests());
    const recorded = JSON.parse(readFileSync(DIGESTS, "utf8")) as Recorded;
    if (process.env.VORPIN_RECORD_EXPORT_DIGESTS === "1") {
      recorded.engines[engine()] = made;
      writeFileSync(DIGESTS, JSON.stringify(recorded, null, 2) + "\n");
      return;
    }
    expect(made).toEqual(only(made, recordedDigests()));
  }, 240_000);

  it("are the same bytes where the engine has no OffscreenCanvas and the page draws and encodes them all", async () => {
    const made = await page.evaluate(async () => {
      const scope = window as unknown as DigestsPage & { OffscreenCanvas?: unknown };
      const kept = scope.OffscreenCanvas;
      scope.OffscreenCanvas = undefined;
      try {
        return await scope.exportDigests();
      } finally {
        scope.OffscreenCanvas = kept;
      }
    });
    expect(made).toEqual(only(made, recordedDigests()));
  }, 240_000);

  it("are the same bytes where each worker breaks once under way (at the picture's encoding, at the report's first page) and the page takes over", async () => {
    const made = await page.evaluate(async () => {
      const scope = window as unknown as DigestsPage & { Worker: typeof Worker };
      const Real = scope.Worker;
      let broken = 0;
      class Breaking {
        onmessage: ((event: MessageEvent) => void) | null = null;
        onerror: ((event: Event) => void) | null = null;
        private real: Worker;
        private gone = false;
        constructor(url: string | URL, options?: WorkerOptions) {
          this.real = new Real(url, options);
          this.real.onmessage = (event: MessageEvent<{ kind?: string }>) => {
            if (this.gone) return;
            if (event.data?.kind === "page") this.fail();
            else this.onmessage?.(event);
          };
          this.real.onerror = (event) => this.onerror?.(event);
        }
        postMessage(message: { kind?: string }, transfer: Transferable[] = []) {
          if (this.gone) return;
          if (message?.kind === "finish") this.fail();
          else this.real.postMessage(message, transfer);
        }
        terminate() {
          this.real.terminate();
        }
        private fail() {
          this.gone = true;
          broken++;
          this.real.terminate();
          queueMicrotask(() => this.onerror?.(new ErrorEvent("error", { message: "the worker broke" })));
        }
      }
      scope.Worker = Breaking as unknown as typeof Worker;
      try {
        return { digests: await scope.exportDigests(), broken };
      } finally {
        scope.Worker = Real;
      }
    });
    expect(made.broken).toBeGreaterThan(0);
    expect(made.digests).toEqual(only(made.digests, recordedDigests()));
  }, 240_000);
});
