// The upload client in Debian's Chromium: chunks go straight from the page to the
// storage host by its real name over TLS (the run's test CA is in Chromium's NSS
// database), and media facts come from the browser's own decoders. Needs the
// namespace of scripts/netns.sh --host storage.googleapis.com (test-all.sh sets it up).
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium, until } from "./browser";
import { startDevStack, type DevStack } from "./devStack";
import { controlCalls, MINA, signInSeed } from "./standInCalls";

const HOST = "storage.googleapis.com";
let stack: DevStack;
let browser: Browser;
let page: Page;
const control = controlCalls(() => stack.service);

interface Held {
  upload_id: string;
  stored: number;
  complete: boolean;
  sha256: string | null;
  ranges: string[];
}

const held = async (id: string) => (await control<{ sessions: Held[] }>("GET", `/storage/sessions?upload_id=${id}`)).sessions[0]!;
const onPage = <T,>(method: string, ...args: unknown[]) =>
  page.evaluate(
    ([m, a]) => (globalThis as unknown as { uploadPage: Record<string, (...x: unknown[]) => Promise<unknown>> }).uploadPage[m as string]!(...(a as unknown[])),
    [method, args] as const,
  ) as Promise<T>;

beforeAll(async () => {
  const home = process.env.VORPIN_TLS_HOME;
  if (!home || !(process.env.VORPIN_TLS_HOSTS ?? "").includes(HOST + "="))
    throw new Error(`run this file inside scripts/netns.sh --host ${HOST} (scripts/test-all.sh does)`);
  stack = await startDevStack({
    name: "upload stack",
    storageTls: true,
    settings: (s) => ({ VITE_API_ORIGIN: s.apiOrigin }),
    optimizeDeps: { entries: ["e2e/uploadPage.ts"] },
  });
  browser = await launchChromium({ home });
  page = await browser.newPage();
  await page.route(/\/src\/main\.tsx(?:\?.*)?$/, (route) =>
    route.fulfill({ contentType: "text/javascript", body: 'import "/e2e/uploadPage.ts";' }),
  );
  await page.goto(stack.webOrigin + "/");
  await until("the test page", () => page.evaluate(() => document.querySelector("#ready") !== null), 60_000);
}, 180_000);

afterAll(async () => {
  await browser?.close();
  await stack?.stop();
});

describe("uploads from the page", () => {
  it("sends a 20,000,000-byte file straight to the storage host as exactly three ranges", async () => {
    const { upload_id, upload_url } = await control<{ upload_id: string; upload_url: string }>("POST", "/storage/sessions", { size: 20_000_000 });
    expect(new URL(upload_url).origin).toBe(`https://${HOST}`);
    const r = await onPage<{ last: number; sha256: string }>("direct", upload_url, 20_000_000, 7);
    expect(r.last).toBe(20_000_000);
    const kept = await held(upload_id);
    expect(kept.ranges).toEqual([
      "bytes 0-8388607/20000000",
      "bytes 8388608-16777215/20000000",
      "bytes 16777216-19999999/20000000",
    ]);
    expect(kept).toMatchObject({ complete: true, sha256: r.sha256 });
  });

  it("adds a workspace file: prepared by the service, sent to storage, finished once whole", async () => {
    const mina = await signInSeed(stack.service, MINA);
    const before = (await control<{ sessions: Held[] }>("GET", "/storage/sessions")).sessions.length;
    const r = await onPage<{ id: string; sha256: string }>("workspaceFile", stack.service.apiOrigin, mina.token, "5eed0a01", 9_000_000);
    const sessions = (await control<{ sessions: Held[] }>("GET", "/storage/sessions")).sessions.slice(before);
    expect(sessions).toHaveLength(1);
    expect(sessions[0]).toMatchObject({ complete: true, stored: 9_000_000, sha256: r.sha256 });
    expect(sessions[0]!.ranges).toEqual(["bytes 0-8388607/9000000", "bytes 8388608-8999999/9000000"]);
    expect(r.id).toMatch(/^[0-9a-f-]{36}$/);
  });
});

describe("media facts in the browser", () => {
  it("measures photos and makes JPEG thumbnails of at most 640 pixels, none for a GIF or when not smaller", async () => {
    expect(await onPage("photo", 2000, 1000)).toMatchObject({
      width: 2000, height: 1000, duration_ms: null, thumb: { type: "image/jpeg", width: 640, height: 320 },
    });
    expect(await onPage("photo", 300, 900)).toMatchObject({ width: 300, height: 900, thumb: { width: 213, height: 640 } });
    expect(await onPage("gif")).toEqual({ width: 1, height: 1, duration_ms: null, thumb: null, fileSize: 43 });
    const tiny = await onPage<{ width: number; thumb: unknown }>("tinyPhoto");
    expect(tiny).toMatchObject({ width: 4, thumb: null });
  });

  it("measures a video at its frame and gives nulls for a file that is no video", async () => {
    const video = await onPage<{ width: number; height: number; duration_ms: number | null; thumb: { width: number; height: number } | null }>("video");
    expect(video).toMatchObject({ width: 320, height: 240, thumb: { width: 320, height: 240 } });
    // A recording's file may not say how long it is; then the duration stays unknown.
    if (video.duration_ms !== null) expect(video.duration_ms).toBeGreaterThan(1_000);
    expect(await onPage("notAVideo")).toEqual({ width: null, height: null, duration_ms: null, thumb: null, fileSize: 1000 });
  });
});
