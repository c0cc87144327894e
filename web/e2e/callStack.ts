// Calls in Chromium with fake camera and microphone: seed people signed in by
// e-mail link, each in a browser context of its own, against the stand-in's
// media room; and a bare room participant (the call library alone) for
// sending what the app itself never sends.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { chromiumPath } from "./browser";
import { mailedLink, type SignInStack } from "./signinStack";
import { controlCalls, signInSeed } from "./standInCalls";

export const PEOPLE = {
  olivia: { email: "olivia@vorpin.test", password: "demo-olivia-pass", name: "Olivia Hart" },
  mina: { email: "mina@vorpin.test", password: "demo-mina-pass", name: "Mina" },
  cass: { email: "cass@vorpin.test", password: "demo-cass-pass", name: "Cass" },
  victor: { email: "victor@vorpin.test", password: "demo-victor-pass", name: "Victor" },
  omar: { email: "omar@vorpin.test", password: "demo-omar-pass", name: "Omar" },
};
export type Who = keyof typeof PEOPLE;

export function launchCallChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: [
      "--no-sandbox", "--disable-background-networking",
      "--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream", "--autoplay-policy=no-user-gesture-required",
    ],
  });
}

export interface Person {
  context: BrowserContext;
  page: Page;
}

/** A seed person signed in through the sign-in page, on the home route. */
export async function signedIn(browser: Browser, stack: SignInStack, who: Who, size = { width: 1280, height: 840 }): Promise<Person> {
  const context = await browser.newContext({ viewport: size, permissions: ["microphone", "camera"] });
  const page = await context.newPage();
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
  await join.waitFor({ timeout: 60_000 });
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
  return {
    pages,
    /** Leaves the room with the n-th participant. */
    leave: (i: number) => pages[i]!.evaluate(() => (globalThis as unknown as { room: import("livekit-client").Room }).room.disconnect()),
    close: () => context.close(),
  };
}
