// Calls in Chromium with fake camera and microphone: seed people signed in by
// e-mail link, each in a browser context of its own, against the stand-in's
// media room; and a bare room participant (the call library alone) for
// sending what the app itself never sends.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { launchChromium } from "./browser";
import { mailedLink, type SignInStack } from "./signinStack";
import { controlCalls, signInSeed } from "./standInCalls";

// Chromium's reader of a track's frames, which TypeScript's DOM types lack.
declare const MediaStreamTrackProcessor: new <T>(init: { track: MediaStreamTrack }) => { readable: ReadableStream<T> };

export const PEOPLE = {
  olivia: { email: "olivia@vorpin.test", password: "demo-olivia-pass", name: "Olivia Hart" },
  mina: { email: "mina@vorpin.test", password: "demo-mina-pass", name: "Mina" },
  cass: { email: "cass@vorpin.test", password: "demo-cass-pass", name: "Cass" },
  victor: { email: "victor@vorpin.test", password: "demo-victor-pass", name: "Victor" },
  omar: { email: "omar@vorpin.test", password: "demo-omar-pass", name: "Omar" },
};
export type Who = keyof typeof PEOPLE;

export const launchCallChromium = (): Promise<Browser> => launchChromium({ fakeMedia: true, autoplay: true });

export interface Person {
  context: BrowserContext;
  page: Page;
}

type StorageState = Awaited<ReturnType<BrowserContext["storageState"]>>;

// Every call page keeps its peer connections where a test can read what it sends.
const WATCH_PEERS = `(() => {
  const Native = window.RTCPeerConnection;
  if (!Native) return;
  const peers = (window.__vorpinPeers = []);
  window.RTCPeerConnection = class extends Native {
    constructor(...args) {
      super(...args);
      peers.push(this);
    }
  };
})();`;

async function callContext(browser: Browser, size: { width: number; height: number }, storageState?: StorageState): Promise<Person> {
  const context = await browser.newContext({ viewport: size, permissions: ["microphone", "camera"], ...(storageState ? { storageState } : {}) });
  await context.addInitScript(WATCH_PEERS);
  return { context, page: await context.newPage() };
}

/**
 * What a signed-in seed person's browser holds (cookies, local storage and the sign-in's
 * IndexedDB), for fresh pages of that person without signing in again.
 */
export async function signInState(browser: Browser, stack: SignInStack, who: Who): Promise<StorageState> {
  const person = await signedIn(browser, stack, who);
  try {
    return await person.context.storageState({ indexedDB: true });
  } finally {
    await person.context.close();
  }
}

/**
 * A new browser context of a person signed in before, its page on a plain file of the
 * app's origin (the app loads with the first route a test opens).
 */
export async function resumed(browser: Browser, stack: SignInStack, state: StorageState, size = { width: 1280, height: 840 }): Promise<Person> {
  const person = await callContext(browser, size, state);
  await person.page.goto(stack.webOrigin + "/favicon.svg");
  return person;
}

export type SignInState<W extends Who = Who> = Record<W, StorageState>;

/**
 * Test fixtures of the people in `states`: each test that names one gets a new browser
 * context of that person, closed when the test ends, also when it timed out.
 */
export function callPeople<W extends Who>(names: readonly W[], get: () => { browser: Browser; stack: SignInStack; states: SignInState<W> }) {
  const fixture = (who: W) => async ({}: object, use: (person: Person) => Promise<void>) => {
    const { browser, stack, states } = get();
    const person = await resumed(browser, stack, states[who]);
    try {
      await use(person);
    } finally {
      // Without its unload handlers: a page left recording would hold the closing up.
      await person.context.close().catch(() => undefined);
    }
  };
  return Object.fromEntries(names.map((who) => [who, fixture(who)])) as {
    [K in W]: ReturnType<typeof fixture>;
  };
}

/** A seed person signed in through the sign-in page, on the home route. */
export async function signedIn(browser: Browser, stack: SignInStack, who: Who, size = { width: 1280, height: 840 }): Promise<Person> {
  const { context, page } = await callContext(browser, size);
  const { email } = PEOPLE[who];
  await page.goto(stack.webOrigin + "/signin?next=%2F");
  await page.getByLabel("Your email").fill(email, { timeout: 60_000 });
  await page.getByRole("button", { name: "Email me a link" }).click();
  await page.getByRole("heading", { name: "Check your email" }).waitFor({ timeout: 30_000 });
  await page.goto(await mailedLink(stack, email));
  await page.waitForURL((url) => url.pathname === "/", { timeout: 60_000 });
  const welcome = page.getByRole("dialog", { name: "Welcome to Vorpin" });
  await welcome.getByRole("button", { name: "Continue" }).click({ timeout: 30_000 }).catch(() => undefined);
  return { context, page };
}

export interface MeetingInfo {
  id: string;
  conversation_id: string | null;
}

export async function makeMeeting(stack: SignInStack, body: Record<string, unknown>): Promise<MeetingInfo> {
  const control = controlCalls(() => stack.service);
  const { meeting } = await control<{ meeting: MeetingInfo }>("POST", "/meetings", { live: true, ...body });
  return meeting;
}

/** Opens a meeting's page and joins its call; resolves once the call room shows. */
export async function joinCall(page: Page, path: string, options: { cam?: boolean; mic?: boolean } = {}): Promise<void> {
  await page.goto(page.url().replace(/^(https?:\/\/[^/]+).*$/, "$1") + path);
  const join = page.getByRole("button", { name: /^(Join the meeting|Rejoin)$/ });
  // The page checks the browser's calls first; a machine held to two cores takes its time.
  await join.waitFor({ timeout: 120_000 });
  // A meeting's page starts with the camera off; these calls want it on unless told otherwise.
  if (options.cam === false) await page.getByLabel("Camera").uncheck();
  else await page.getByLabel("Camera").check();
  if (options.mic === false) await page.getByLabel("Microphone").uncheck();
  await join.click();
  await page.locator(".call-room").waitFor({ timeout: 60_000 });
}

/** What a page's call holds from someone else: live remote audio, and video with frames painted. */
export function remoteMedia(page: Page, name: string) {
  return page.evaluate((who) => {
    const tile = [...document.querySelectorAll<HTMLElement>(".call-tile")].find((t) => t.textContent?.startsWith(who));
    const video = tile?.querySelector("video");
    const audio = [...document.querySelectorAll<HTMLAudioElement>("[data-call-audio] audio")]
      .flatMap((a) => (a.srcObject as MediaStream | null)?.getAudioTracks() ?? []);
    return {
      video: !!video && video.videoWidth > 0 && (video.getVideoPlaybackQuality?.().totalVideoFrames ?? 0) > 0,
      audio: audio.some((t) => t.readyState === "live"),
    };
  }, name);
}

/**
 * What the page sends as its microphone, read sample by sample from the track on its
 * peer connection: after a short settle, `samples` samples (48 kHz) with their level.
 */
export function sentSound(page: Page, samples = 96_000): Promise<{ samples: number; rms: number; peak: number }> {
  return page.evaluate(async (wanted) => {
    const peers = (window as unknown as { __vorpinPeers?: RTCPeerConnection[] }).__vorpinPeers ?? [];
    const sent = peers.flatMap((pc) => pc.getSenders()).map((s) => s.track).find((t) => t?.kind === "audio" && t.readyState === "live");
    if (!sent) throw new Error("the page sends no sound");
    const track = sent.clone();
    const reader = new MediaStreamTrackProcessor<AudioData>({ track }).readable.getReader();
    let n = 0;
    let skipped = 0;
    let squares = 0;
    let peak = 0;
    // A track the page has just swapped out (a processor turned on or off) sends nothing
    // more and may never end: a read that brings nothing for 10 s gives this check up, and
    // the next one takes the track the page sends then.
    const read = async () => {
      let timer = 0;
      const quiet = new Promise<never>((_, reject) => (timer = window.setTimeout(() => reject(new Error("the sent sound went quiet")), 10_000)));
      try {
        return await Promise.race([reader.read(), quiet]);
      } finally {
        clearTimeout(timer);
      }
    };
    try {
      while (n < wanted) {
        const { value: frame, done } = await read();
        if (done) break;
        const data = new Float32Array(frame.numberOfFrames);
        frame.copyTo(data, { planeIndex: 0, format: "f32-planar" });
        frame.close();
        if (skipped < 4800) {
          skipped += data.length;
          continue;
        }
        for (const v of data) {
          squares += v * v;
          peak = Math.max(peak, Math.abs(v));
        }
        n += data.length;
      }
    } finally {
      await reader.cancel().catch(() => undefined);
      track.stop();
    }
    return { samples: n, rms: Math.sqrt(squares / Math.max(1, n)), peak };
  }, samples);
}

/**
 * What the page sends as its camera, read frame by frame from the track on its peer
 * connection: the share of pixels on a sharp edge (their colour differs from the next
 * pixel's by more than 60 of 765), median of `count` frames. The fake camera draws
 * text and a disc on a plain ground; blurring leaves no sharp edge.
 */
export function sentCameraFrames(page: Page, count = 5): Promise<{ frames: number; width: number; edges: number }> {
  return page.evaluate(async (wanted) => {
    const peers = (window as unknown as { __vorpinPeers?: RTCPeerConnection[] }).__vorpinPeers ?? [];
    const sent = peers.flatMap((pc) => pc.getSenders()).map((s) => s.track).find((t) => t?.kind === "video" && t.readyState === "live");
    if (!sent) throw new Error("the page sends no camera");
    const track = sent.clone();
    const reader = new MediaStreamTrackProcessor<VideoFrame>({ track }).readable.getReader();
    const shares: number[] = [];
    let width = 0;
    let skipped = 0;
    // As for the sound: a swapped-out track brings nothing more, and the next check takes the new one.
    const read = async () => {
      let timer = 0;
      const quiet = new Promise<never>((_, reject) => (timer = window.setTimeout(() => reject(new Error("the sent camera went quiet")), 10_000)));
      try {
        return await Promise.race([reader.read(), quiet]);
      } finally {
        clearTimeout(timer);
      }
    };
    try {
      while (shares.length < wanted) {
        const { value: frame, done } = await read();
        if (done) break;
        if (skipped++ < 2) {
          frame.close();
          continue;
        }
        const w = (width = frame.displayWidth);
        const h = frame.displayHeight;
        const g = new OffscreenCanvas(w, h).getContext("2d")!;
        g.drawImage(frame, 0, 0);
        frame.close();
        const px = g.getImageData(0, 0, w, h).data;
        const sum = (i: number) => px[i]! + px[i + 1]! + px[i + 2]!;
        let sharp = 0;
        for (let y = 0; y < h - 1; y++) {
          for (let x = 0; x < w - 1; x++) {
            const i = (y * w + x) * 4;
            const here = sum(i);
            if (Math.abs(here - sum(i + 4)) > 60 || Math.abs(here - sum(i + 4 * w)) > 60) sharp++;
          }
        }
        shares.push(sharp / ((w - 1) * (h - 1)));
      }
    } finally {
      await reader.cancel().catch(() => undefined);
      track.stop();
    }
    shares.sort((a, b) => a - b);
    return { frames: shares.length, width, edges: shares[Math.floor(shares.length / 2)] ?? 0 };
  }, count);
}

const require = createRequire(import.meta.url);
// The package's own script form (its "require" entry), which sets a global.
const libraryText = () => readFileSync(require.resolve("livekit-client"), "utf8");

/** A bare participant joined with a grant the stand-in gave `who`: only the call library, no app. */
export async function bareParticipant(browser: Browser, stack: SignInStack, who: Who, meetingId: string) {
  const seed = await signInSeed(stack.service, PEOPLE[who]);
  const answer = await fetch(`${stack.service.apiOrigin}/api/v1/meetings/${meetingId}/connect`, {
    method: "POST",
    headers: { Authorization: "Bearer " + seed.token, "Content-Type": "application/json" },
    body: JSON.stringify({ device_id: crypto.randomUUID(), companion: false }),
  });
  if (!answer.ok) throw new Error(`connect as ${who}: ${answer.status}`);
  const grant = (await answer.json()) as { url: string; token: string; identity: string };
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.setContent("<!doctype html><html><body></body></html>");
  await page.addScriptTag({ content: libraryText() });
  await page.evaluate(async ([url, token]) => {
    const lk = (globalThis as unknown as { LivekitClient: typeof import("livekit-client") }).LivekitClient;
    const room = new lk.Room({ singlePeerConnection: false });
    await room.connect(url!, token!);
    (globalThis as unknown as { room: unknown }).room = room;
  }, [grant.url, grant.token]);
  return {
    identity: grant.identity,
    send: (message: unknown) => page.evaluate((m) => {
      const room = (globalThis as unknown as { room: import("livekit-client").Room }).room;
      return room.localParticipant.publishData(new TextEncoder().encode(JSON.stringify(m)), { reliable: true });
    }, message),
    close: () => context.close(),
  };
}

/** The call identity a page is in the room with (its own tile's). */
export function ownIdentity(page: Page): Promise<string> {
  return page.evaluate(() => document.querySelector<HTMLElement>(".call-room")?.dataset.me ?? "");
}

/** Stand-in participants with names of their own, each publishing a small fake camera and receiving nothing. */
export async function crowd(browser: Browser, stack: SignInStack, meetingId: string, names: readonly string[]) {
  const control = controlCalls(() => stack.service);
  const context = await browser.newContext({ permissions: ["microphone", "camera"] });
  const pages: Page[] = [];
  // A crowd that could not gather whole is let go at once: its caller never gets it to close.
  try {
    for (const name of names) {
      const grant = await control<{ url: string; token: string; identity: string }>("POST", "/media/grant", { room: meetingId, name });
      const page = await context.newPage();
      await page.setContent("<!doctype html><html><body></body></html>");
      await page.addScriptTag({ content: libraryText() });
      await page.evaluate(async ([url, token, label, hue]) => {
        const lk = (globalThis as unknown as { LivekitClient: typeof import("livekit-client") }).LivekitClient;
        const room = new lk.Room({ singlePeerConnection: false });
        await room.connect(url!, token!, { autoSubscribe: false });
        // A moving picture of their own as their camera.
        const canvas = document.createElement("canvas");
        canvas.width = 320;
        canvas.height = 180;
        const g = canvas.getContext("2d")!;
        let t = 0;
        setInterval(() => {
          g.fillStyle = `hsl(${hue}, 45%, 32%)`;
          g.fillRect(0, 0, 320, 180);
          g.fillStyle = "#fff";
          g.font = "22px sans-serif";
          g.fillText(label!, 16, 96);
          g.fillRect(16 + (t++ % 280), 130, 24, 8);
        }, 100);
        const track = canvas.captureStream(10).getVideoTracks()[0]!;
        await room.localParticipant.publishTrack(track, { source: lk.Track.Source.Camera });
        (globalThis as unknown as { room: unknown }).room = room;
      }, [grant.url, grant.token, name, String((pages.length * 47) % 360)]);
      pages.push(page);
    }
  } catch (e) {
    await context.close().catch(() => undefined);
    throw e;
  }
  return {
    pages,
    /** Leaves the room with the n-th participant. */
    leave: (i: number) => pages[i]!.evaluate(() => (globalThis as unknown as { room: import("livekit-client").Room }).room.disconnect()),
    close: () => context.close(),
  };
}
