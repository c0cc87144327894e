// Calls between real Chromium pages with fake camera and microphone, through
// the stand-in's media room: media both ways, the call's data messages and
// which of them a page believes, the room's refusals, removals and recording,
// and a local recording that goes up through the resumable uploads.
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it as base } from "vitest";
import { until } from "./browser";
import {
  bareParticipant, callPeople, joinCall, launchCallChromium, makeMeeting, ownIdentity, remoteMedia, sentCameraFrames, sentSound,
  signInState, type Person, type SignInState,
} from "./callStack";
import { startSignInStack, type SignInStack } from "./signinStack";
import { controlCalls, signInSeed } from "./standInCalls";
import { PEOPLE } from "./callStack";
import { askedScreen, saveScreenAs } from "./screens";

let stack: SignInStack;
let browser: Browser;
let states: SignInState<"olivia" | "mina" | "cass">;
const control = controlCalls(() => stack.service);
const STUDIO = "/p/5eed0a01";
const screens = process.env.VORPIN_SCREENS_DIR;

beforeAll(async () => {
  stack = await startSignInStack();
  browser = await launchCallChromium();
  const [olivia, mina, cass] = await Promise.all([signInState(browser, stack, "olivia"), signInState(browser, stack, "mina"), signInState(browser, stack, "cass")]);
  states = { olivia, mina, cass };
}, 240_000);

// Each test has pages of its own, closed after it: a test that timed out and goes on
// running can only touch its own pages, and nothing it left (a call, a recording, a
// stored setting) reaches the next one.
const it = base.extend<Record<"olivia" | "mina" | "cass", Person>>(callPeople(["olivia", "mina", "cass"], () => ({ browser, stack, states })));

afterAll(async () => {
  await browser?.close();
  await stack?.stop();
});

async function leaveAll(...people: Person[]) {
  for (const p of people) {
    const leave = p.page.getByRole("button", { name: "Leave", exact: true });
    if (await leave.isVisible().catch(() => false)) await leave.click();
  }
}

describe("a call between two pages", () => {
  it("carries audio and video both ways, and a raised hand to the other and to a newcomer", async ({ olivia, mina, cass }) => {
    const m = await makeMeeting(stack, { workspace: "studio", creator: "olivia", invite: ["mina", "cass"], title: "Studio sync" });
    await Promise.all([joinCall(olivia.page, `${STUDIO}/meetings/${m.id}`), joinCall(mina.page, `${STUDIO}/meetings/${m.id}`)]);
    await until("Mina's media at Olivia's", async () => { const r = await remoteMedia(olivia.page, "Mina"); return r.audio && r.video; }, 30_000);
    await until("Olivia's media at Mina's", async () => { const r = await remoteMedia(mina.page, "Olivia"); return r.audio && r.video; }, 30_000);
    await askedScreen(olivia.page, "call-room-1280");
    if (screens) {
      await olivia.page.setViewportSize({ width: 800, height: 600 });
      await saveScreenAs(olivia.page, `${screens}/call-room-800.png`);
      await olivia.page.setViewportSize({ width: 1280, height: 840 });
    }

    // The room holds the keyboard focus while it is open.
    const focusInRoom = () => olivia.page.evaluate(() => !!document.activeElement?.closest(".call-room"));
    expect(await olivia.page.evaluate(() => document.activeElement?.textContent)).toBe("Mute");
    for (let i = 0; i < 30; i++) await olivia.page.keyboard.press(i % 7 === 6 ? "Shift+Tab" : "Tab");
    expect(await focusInRoom()).toBe(true);

    await olivia.page.getByRole("button", { name: "Raise hand" }).click();
    const oliviaTile = (p: Person) => p.page.locator(".call-tile", { hasText: "Olivia" });
    await oliviaTile(mina).locator(".call-hand").waitFor({ timeout: 20_000 });

    // Somebody who joins later still hears of the raised hand: it is sent again as the call grows.
    await joinCall(cass.page, `${STUDIO}/meetings/${m.id}`);
    await oliviaTile(cass).locator(".call-hand").waitFor({ timeout: 10_000 });
    await leaveAll(olivia, mina, cass);
  });

  it("joining one meeting and another 100 ms later leaves only the second live, and the first is left once", async ({ mina }) => {
    const first = await makeMeeting(stack, { workspace: "studio", creator: "olivia", invite: ["mina"], title: "First" });
    const second = await makeMeeting(stack, { workspace: "studio", creator: "olivia", invite: ["mina"], title: "Second" });
    const page = mina.page;
    await page.goto(stack.webOrigin + `${STUDIO}/meetings/${first.id}`);
    await page.getByRole("button", { name: "Join the meeting" }).click({ timeout: 60_000 });
    await page.waitForTimeout(100);
    // Inside the app: the router moves to the second meeting without a reload.
    await page.evaluate((path) => {
      history.pushState(null, "", path);
      dispatchEvent(new PopStateEvent("popstate"));
    }, `${STUDIO}/meetings/${second.id}`);
    await page.getByRole("heading", { name: "Second" }).waitFor({ timeout: 30_000 });
    await page.getByRole("button", { name: /^(Join the meeting|Rejoin)$/ }).click();
    await page.locator(".call-room").waitFor({ timeout: 60_000 });
    await page.waitForTimeout(1500);
    const { rooms } = await control<{ rooms: { name: string; participants: unknown[] }[] }>("GET", "/media/rooms");
    expect(rooms.find((r) => r.name === second.id)?.participants).toHaveLength(1);
    expect(rooms.find((r) => r.name === first.id)?.participants ?? []).toHaveLength(0);
    const { requests } = await control<{ requests: { method: string; path: string }[] }>("GET", "/requests");
    const left = requests.filter((r) => r.method === "POST" && r.path.endsWith(`/meetings/${first.id}/disconnect`));
    expect(left).toHaveLength(1);
    await leaveAll(mina);
  });
});

describe("the call while the person is elsewhere in the app", () => {
  it("keeps running in a small panel that leads back to the call or leaves it", async ({ olivia, mina }) => {
    const m = await makeMeeting(stack, { workspace: "studio", creator: "olivia", invite: ["mina"], title: "Walkabout" });
    await Promise.all([joinCall(olivia.page, `${STUDIO}/meetings/${m.id}`), joinCall(mina.page, `${STUDIO}/meetings/${m.id}`, { cam: false })]);
    const page = mina.page;
    const away = (path: string) => page.evaluate((p) => {
      history.pushState(null, "", p);
      dispatchEvent(new PopStateEvent("popstate"));
    }, path);
    await away(`${STUDIO}/tasks`);
    const mini = page.getByRole("complementary", { name: "Call: Walkabout" });
    await mini.waitFor({ timeout: 15_000 });
    expect(await page.locator(".call-room").count()).toBe(0);
    // The task screens may first ask how the person likes to work, whenever they have loaded.
    const question = page.locator("[data-vorpin-dialog]").filter({ has: page.getByRole("button", { name: "Skip" }) });
    await page.addLocatorHandler(question, (dialog) => dialog.getByRole("button", { name: "Skip" }).click());
    // The other person's picture plays in the panel.
    await until("Olivia's picture in the panel", () => page.evaluate(() => (document.querySelector<HTMLVideoElement>(".mini-call video")?.videoWidth ?? 0) > 0), 20_000);
    await askedScreen(page, "mini-call-1280");
    if (screens) {
      await page.setViewportSize({ width: 800, height: 600 });
      await saveScreenAs(page, `${screens}/mini-call-800.png`);
      await page.setViewportSize({ width: 1280, height: 840 });
    }
    await mini.getByRole("button", { name: "Mute" }).click();
    await mini.getByRole("button", { name: "Unmute" }).waitFor({ timeout: 10_000 });
    await mini.getByRole("button", { name: "Back to the call" }).click();
    await page.locator(".call-room").waitFor({ timeout: 15_000 });
    expect(new URL(page.url()).pathname).toMatch(new RegExp(`^/p/5eed0a01[^/]*/meetings/${m.id}$`));
    expect(await mini.count()).toBe(0);

    await away(`${STUDIO}/tasks`);
    await mini.getByRole("button", { name: "Leave the call" }).click();
    await mini.waitFor({ state: "detached", timeout: 10_000 });
    await until("Mina out of the room", async () => {
      const { rooms } = await control<{ rooms: { name: string; participants: { identity: string }[] }[] }>("GET", "/media/rooms");
      return rooms.find((r) => r.name === m.id)?.participants.length === 1;
    }, 15_000);
    await leaveAll(olivia);
  });
});

describe("what the room refuses and ends", () => {
  it("refuses a token signed with another secret, and the page says it was not let in", async ({ mina }) => {
    const m = await makeMeeting(stack, { workspace: "studio", creator: "olivia", title: "Locked" });
    const foreign = await control<{ url: string; token: string }>("POST", "/media/foreign-token", { room: m.id, identity: "someone~x" });
    const page = mina.page;
    await page.route(`**/api/v1/meetings/${m.id}/connect`, async (route) => {
      const answer = await route.fetch();
      await route.fulfill({ response: answer, json: { ...(await answer.json()), token: foreign.token } });
    });
    await page.goto(stack.webOrigin + `${STUDIO}/meetings/${m.id}`);
    await page.getByRole("button", { name: "Join the meeting" }).click({ timeout: 60_000 });
    await page.getByText("This meeting would not let you in. Go back and try again.").waitFor({ timeout: 30_000 });
    const { rooms } = await control<{ rooms: { name: string }[] }>("GET", "/media/rooms");
    expect(rooms.some((r) => r.name === m.id)).toBe(false);
    await page.unroute(`**/api/v1/meetings/${m.id}/connect`);
  });

  it("takes a removed participant out of the call", async ({ mina }) => {
    const m = await makeMeeting(stack, { workspace: "studio", creator: "olivia", invite: ["mina"], title: "Removal" });
    await joinCall(mina.page, `${STUDIO}/meetings/${m.id}`, { cam: false });
    const identity = await ownIdentity(mina.page);
    await control("POST", "/media/remove", { room: m.id, identity });
    await mina.page.getByRole("button", { name: "Rejoin" }).waitFor({ timeout: 15_000 });
    const { rooms } = await control<{ rooms: { name: string }[] }>("GET", "/media/rooms");
    expect(rooms.some((r) => r.name === m.id)).toBe(false);
  });
});

describe("data messages a page does not take on anybody's word", () => {
  it("offers only this meeting's own board, and shows a mute notice only after the room muted the microphone", async ({ mina }) => {
    const m = await makeMeeting(stack, { workspace: "studio", creator: "olivia", invite: ["mina", "victor"], title: "Trust" });
    await joinCall(mina.page, `${STUDIO}/meetings/${m.id}`, { cam: false });
    const guest = await bareParticipant(browser, stack, "victor", m.id);
    try {
      const minaId = await ownIdentity(mina.page);
      await guest.send({ k: "board", text: "/p/ffffffff/board" });
      await guest.send({ k: "muted", to: minaId });
      await mina.page.waitForTimeout(1500);
      expect(await mina.page.locator("[data-board-offer]").count()).toBe(0);
      expect(await mina.page.locator("[data-muted-notice]").count()).toBe(0);

      // The same two kinds, made true: this meeting's board, and a real mute by the room.
      await guest.send({ k: "board", text: `${STUDIO}/board` });
      await mina.page.getByText("Victor Lane is sharing the whiteboard").waitFor({ timeout: 10_000 });
      const owner = await signInSeed(stack.service, PEOPLE.olivia);
      const muted = await fetch(`${stack.service.apiOrigin}/api/v1/meetings/${m.id}/mute`, {
        method: "POST", headers: { Authorization: "Bearer " + owner.token, "Content-Type": "application/json" },
        body: JSON.stringify({ identity: minaId }),
      });
      expect(muted.status).toBe(204);
      await guest.send({ k: "muted", to: minaId });
      await mina.page.getByText("Victor Lane turned your microphone off. Turn it back on when you want to speak.").waitFor({ timeout: 10_000 });
      await askedScreen(mina.page, "call-notices-1280");
    } finally {
      await guest.close();
      await leaveAll(mina);
    }
  });
});

describe("what a meeting's manager may do", () => {
  it("turns another person's microphone off with a notice naming the manager, and ends the meeting for everyone", async ({ olivia, mina }) => {
    const m = await makeMeeting(stack, { workspace: "studio", creator: "olivia", invite: ["mina"], title: "Managed" });
    // The cameras stay on: without pictures the room shows its people stage, which has no tiles to manage from.
    await Promise.all([joinCall(olivia.page, `${STUDIO}/meetings/${m.id}`), joinCall(mina.page, `${STUDIO}/meetings/${m.id}`)]);
    await mina.page.getByRole("button", { name: "Mute", exact: true }).waitFor({ timeout: 20_000 });
    // A member manages nothing: no mute on others' tiles, no end.
    await mina.page.locator(".call-tile", { hasText: "Olivia" }).hover();
    expect(await mina.page.getByRole("button", { name: /^Mute Olivia/ }).count()).toBe(0);
    await mina.page.getByRole("button", { name: "More" }).click();
    expect(await mina.page.getByRole("button", { name: "End for everyone" }).count()).toBe(0);

    const minaTile = olivia.page.locator(".call-tile", { hasText: "Mina" });
    await until("Mina's microphone at Olivia's", () => minaTile.locator(".call-muted").count().then((n) => n === 0), 20_000);
    await minaTile.hover();
    await olivia.page.getByRole("button", { name: "Mute Mina Sol" }).click();
    await mina.page.getByText("Olivia Hart turned your microphone off. Turn it back on when you want to speak.").waitFor({ timeout: 10_000 });
    await mina.page.getByRole("button", { name: "Unmute" }).waitFor({ timeout: 10_000 });
    await minaTile.locator(".call-muted").waitFor({ timeout: 10_000 });
    expect(await olivia.page.getByRole("button", { name: "Mute Mina Sol" }).count()).toBe(0);

    await olivia.page.getByRole("button", { name: "More" }).click();
    await olivia.page.getByRole("button", { name: "End for everyone" }).first().click();
    const ask = olivia.page.getByRole("alertdialog", { name: "End the meeting for everyone?" });
    await ask.getByText("Everyone is taken out of the call. The chat stays.").waitFor();
    await askedScreen(olivia.page, "call-end-1280");
    await ask.getByRole("button", { name: "Keep it going" }).click();
    expect(await olivia.page.locator(".call-room").count()).toBe(1);
    await olivia.page.getByRole("button", { name: "End for everyone" }).first().click();
    await ask.getByRole("button", { name: "End meeting" }).click();
    for (const p of [olivia, mina]) await p.page.getByText(/^Ended after \d+ minutes\. \d+ (person|people) came\.$/).waitFor({ timeout: 15_000 });
    expect(await mina.page.getByRole("button", { name: /^(Join the meeting|Rejoin)$/ }).count()).toBe(0);
    const { rooms } = await control<{ rooms: { name: string }[] }>("GET", "/media/rooms");
    expect(rooms.some((r) => r.name === m.id)).toBe(false);
  });
});

describe("captions", () => {
  it("turns one page's speech into a line through the speech model and shows it to the other as a caption", async ({ olivia, mina }) => {
    const m = await makeMeeting(stack, { workspace: "studio", creator: "olivia", invite: ["mina"], title: "Captioned", transcript: true });
    await control("POST", "/media/hear", { texts: ["Hello from Mina"] });
    // The fake microphone's steady beep is what a noise model takes away: Mina speaks without it.
    await mina.page.evaluate(() => localStorage.setItem("vorpin.reduceNoise", "0"));
    // Only Mina speaks: the stand-in's model answers whichever clip comes first.
    await Promise.all([joinCall(olivia.page, `${STUDIO}/meetings/${m.id}`, { mic: false, cam: false }), joinCall(mina.page, `${STUDIO}/meetings/${m.id}`)]);
    await olivia.page.getByRole("button", { name: "Live transcript" }).click();
    await mina.page.getByRole("button", { name: "Live transcript" }).click();
    // The fake microphone's beeps are speech to the level meter; the stand-in's model "hears" the queued line.
    await mina.page.locator(".call-captions li", { hasText: "Hello from Mina" }).waitFor({ timeout: 30_000 });
    expect(await mina.page.locator(".call-captions li strong").first().innerText()).toBe("You");
    const atOlivia = olivia.page.locator(".call-captions li", { hasText: "Hello from Mina" });
    await atOlivia.waitFor({ timeout: 10_000 });
    expect(await atOlivia.locator("strong").innerText()).toBe("Mina Sol");
    expect(await atOlivia.locator("p").allInnerTexts()).toEqual(["Hello from Mina"]);
    await olivia.page.getByText("While your microphone is on, what you say is turned into text by Vorpin's speech model.", { exact: false }).waitFor();
    await askedScreen(olivia.page, "call-captions-1280");
    if (screens) {
      await olivia.page.setViewportSize({ width: 800, height: 600 });
      await saveScreenAs(olivia.page, `${screens}/call-captions-800.png`);
      await olivia.page.setViewportSize({ width: 1280, height: 840 });
    }
    const seed = await signInSeed(stack.service, PEOPLE.olivia);
    const transcript = await fetch(`${stack.service.apiOrigin}/api/v1/meetings/${m.id}/transcript?limit=500`, { headers: { Authorization: "Bearer " + seed.token } });
    expect(((await transcript.json()) as { lines: { body: string }[] }).lines.map((l) => l.body)).toContain("Hello from Mina");
    await leaveAll(olivia, mina);
    // After the call, the meeting's page lists the line in its transcript.
    await olivia.page.reload();
    await olivia.page.getByRole("region", { name: "Transcript" }).getByText("Hello from Mina").waitFor({ timeout: 30_000 });
    await askedScreen(olivia.page, "meeting-transcript-1280");
    await mina.page.evaluate(() => localStorage.removeItem("vorpin.reduceNoise"));
  });
});

describe("noise reduction and blur", () => {
  it("runs the noise model on the microphone and blurs the camera's background, and both follow the switches", { timeout: 240_000 }, async ({ mina }) => {
    const m = await makeMeeting(stack, { workspace: "studio", creator: "olivia", invite: ["mina"], title: "Processed" });
    await joinCall(mina.page, `${STUDIO}/meetings/${m.id}`);
    try {
      await mina.page.getByRole("button", { name: "More" }).click();
      // Both models come from the dev server on first use: a loaded machine takes its time.
      await mina.page.getByText("Reducing background noise").waitFor({ timeout: 90_000 });
      // What goes out: the fake microphone beeps at full level, which is noise to the model.
      const filtered = await sentSound(mina.page);
      await mina.page.getByRole("checkbox", { name: /Reducing background noise/ }).click();
      await mina.page.getByText("Reduce background noise").waitFor({ timeout: 10_000 });
      expect(await mina.page.evaluate(() => localStorage.getItem("vorpin.reduceNoise"))).toBe("0");
      // The switch shows at once; the sound follows when the graph has changed over.
      const plain = await until("the beep in what is sent", async () => {
        const sound = await sentSound(mina.page);
        return sound.peak > 0.5 && sound;
      }, 30_000);
      expect(filtered.rms).toBeLessThan(plain.rms / 10);
      await mina.page.getByRole("checkbox", { name: /Reduce background noise/ }).click();
      await mina.page.getByText("Reducing background noise").waitFor({ timeout: 20_000 });
      await until("the model on what is sent again", async () => (await sentSound(mina.page)).rms < plain.rms / 10, 30_000);

      // The segmenter runs on the model the build makes from the packaged one. What goes out
      // blurred has lost the fake picture's sharp edges (its text and disc); unblurred it has them.
      const sharp = await sentCameraFrames(mina.page);
      expect(sharp.edges).toBeGreaterThan(0.001);
      await mina.page.getByRole("checkbox", { name: /Blur my background/ }).click();
      await mina.page.getByRole("checkbox", { name: /Background blurred/ }).waitFor({ timeout: 90_000 });
      expect(await mina.page.getByRole("checkbox", { name: /Background blurred/ }).isChecked()).toBe(true);
      await until("blurred frames going out", async () => (await sentCameraFrames(mina.page)).edges < sharp.edges / 10, 60_000);
      const minaId = await ownIdentity(mina.page);
      expect(await mina.page.evaluate((id) => localStorage.getItem(`vorpin.call.camera.${id.split("~")[0]}.blur`), minaId)).toBe("1");
      await askedScreen(mina.page, "call-blurred-1280");
      await mina.page.getByRole("checkbox", { name: /Background blurred/ }).click();
      await mina.page.getByRole("checkbox", { name: /Blur my background/ }).waitFor({ timeout: 10_000 });
      await until("sharp frames going out again", async () => (await sentCameraFrames(mina.page)).edges > sharp.edges / 2, 60_000);
      expect(await mina.page.locator(".call-problem").count()).toBe(0);

      // Another camera, switched in the running call, is kept for the next one.
      const camera = mina.page.getByRole("combobox", { name: "Camera" });
      const cameraId = await camera.locator("option").nth(1).getAttribute("value");
      await camera.selectOption(cameraId!);
      const devicesKey = `vorpin.call.camera.${minaId.split("~")[0]}.devices`;
      await until("the kept camera", async () => (JSON.parse(await mina.page.evaluate((k) => localStorage.getItem(k) ?? "{}", devicesKey)) as { videoinput?: string }).videoinput === cameraId, 10_000);
      expect(await mina.page.locator(".call-problem").count()).toBe(0);
      // The own tile shows the new camera, not the stopped track of the old one.
      await until("the new camera on the own tile", () => mina.page.evaluate(() => {
        const v = document.querySelector<HTMLVideoElement>(".call-video.mirror");
        const t = (v?.srcObject as MediaStream | null)?.getVideoTracks()[0];
        return !!v && t?.readyState === "live" && v.videoWidth > 0;
      }), 10_000);
      await askedScreen(mina.page, "call-settings-1280");
      if (screens) {
        await mina.page.setViewportSize({ width: 800, height: 600 });
        await saveScreenAs(mina.page, `${screens}/call-settings-800.png`);
        await mina.page.setViewportSize({ width: 1280, height: 840 });
      }
    } finally {
      await leaveAll(mina);
    }
  });
});

describe("recording", () => {
  it("starts and stops the room's recording for everyone in the call", { timeout: 300_000 }, async ({ olivia, mina, cass }) => {
    const m = await makeMeeting(stack, { workspace: "studio", creator: "olivia", invite: ["mina"], title: "Recorded", transcript: true });
    await Promise.all([joinCall(olivia.page, `${STUDIO}/meetings/${m.id}`), joinCall(mina.page, `${STUDIO}/meetings/${m.id}`)]);
    await olivia.page.getByRole("button", { name: "More" }).click();
    await olivia.page.getByRole("button", { name: "Start meeting recording" }).click();
    for (const p of [olivia, mina]) await p.page.locator("[data-room-recording]").waitFor({ timeout: 10_000 });
    await askedScreen(olivia.page, "call-recording-1280");
    // Somebody about to join reads that the call is recorded, and what that takes in.
    await cass.page.goto(stack.webOrigin + `${STUDIO}/meetings/${m.id}`);
    await cass.page.getByText("This meeting is being recorded. Your shared sound, video and screen are included.").waitFor({ timeout: 60_000 });
    await askedScreen(cass.page, "meeting-join-recorded-1280");
    // The room has written a few seconds of the call (however long that takes to arrive) before it stops.
    await until("a few seconds in the room's recording", async () => {
      const { rooms } = await control<{ rooms: { name: string; recorded_bytes: number }[] }>("GET", "/media/rooms");
      return (rooms.find((r) => r.name === m.id)?.recorded_bytes ?? 0) > 120_000;
    }, 120_000);
    await olivia.page.getByRole("button", { name: "Stop meeting recording" }).click();
    for (const p of [olivia, mina]) await p.page.locator("[data-room-recording]").waitFor({ state: "detached", timeout: 10_000 });
    await mina.page.getByText("Meeting recording stopped.").waitFor({ timeout: 5000 });
    await leaveAll(olivia, mina);

    // The part the room wrote plays on the meeting's page.
    await mina.page.reload();
    await mina.page.getByRole("button", { name: "Play recording" }).click({ timeout: 30_000 });
    const playing = await until("the recording to play", () => mina.page.evaluate(() => {
      const v = document.querySelector<HTMLVideoElement>(".meeting-recording-video");
      return !!v && v.currentTime > 0.3 && v.videoWidth > 0 && { width: v.videoWidth, duration: v.duration };
    }), 30_000);
    expect(playing.width).toBeGreaterThan(0);
    await askedScreen(mina.page, "meeting-recording-1280");
  });

  it("records five seconds on this device and posts the file into the meeting chat through the resumable uploads", async ({ mina }) => {
    const m = await makeMeeting(stack, { workspace: "garden", creator: "omar", invite: ["mina"], title: "Garden walk", chat: true });
    await joinCall(mina.page, `/p/5eed0b02/meetings/${m.id}`);
    await mina.page.getByRole("button", { name: "More" }).click();
    await mina.page.getByRole("button", { name: "Sound only" }).click();
    await mina.page.getByText(/^Recording 0:0\d/).waitFor({ timeout: 10_000 });
    await mina.page.waitForTimeout(5000);
    await mina.page.getByRole("button", { name: "Stop recording" }).click();
    const seed = await signInSeed(stack.service, PEOPLE.mina);
    const message = await until("the recording's message", async () => {
      const answer = await fetch(`${stack.service.apiOrigin}/api/v1/conversations/${m.conversation_id}/messages?limit=20`, {
        headers: { Authorization: "Bearer " + seed.token },
      });
      const { messages } = (await answer.json()) as { messages: { body: string; attachments: { id: string; name: string; mime: string; bytes: number; url: string }[] }[] };
      return messages.find((x) => x.attachments.length === 1);
    }, 30_000);
    expect(message.body).toBe("Recording of Garden walk, under a minute.");
    expect(message.attachments[0]).toMatchObject({ mime: "audio/webm" });
    // The date as this browser writes dates ("Dec 16, 2026" in en-US, "16 Dec 2026" in en-GB).
    const day = await mina.page.evaluate(() => new Date().toLocaleDateString(undefined, { day: "numeric", month: "short", year: "numeric" }));
    expect(message.attachments[0]!.name).toBe(`Garden walk recording, ${day}.webm`);
    expect(message.attachments[0]!.bytes).toBeGreaterThan(10_000);
    // What the chat serves is a WebM file of that size (its EBML header first).
    const file = Buffer.from(await (await fetch(message.attachments[0]!.url)).arrayBuffer());
    expect(file.length).toBe(message.attachments[0]!.bytes);
    expect(file.subarray(0, 4).toString("hex")).toBe("1a45dfa3");
    const { sessions } = await control<{ sessions: { name: string; complete: boolean; ranges: string[] }[] }>("GET", "/storage/sessions");
    const upload = sessions.find((s) => s.name === `chat/${message.attachments[0]!.id}`);
    expect(upload?.complete).toBe(true);
    expect(upload?.ranges[0]).toMatch(/^bytes 0-\d+\/\d+$/);
    await leaveAll(mina);
  });

  it("keeps a finished recording without a meeting chat and offers to save it or upload it to Files", async ({ mina }) => {
    const m = await makeMeeting(stack, { workspace: "garden", creator: "omar", invite: ["mina"], title: "No chat here" });
    const page = mina.page;
    await page.goto(stack.webOrigin + `/p/5eed0b02/meetings/${m.id}`);
    await page.getByRole("button", { name: "Join the meeting" }).waitFor({ timeout: 60_000 });
    await askedScreen(page, "meeting-join-1280");
    if (screens) {
      await page.setViewportSize({ width: 800, height: 600 });
      await saveScreenAs(page, `${screens}/meeting-join-800.png`);
      await page.setViewportSize({ width: 1280, height: 840 });
    }
    await joinCall(page, `/p/5eed0b02/meetings/${m.id}`);
    await page.getByRole("button", { name: "More" }).click();
    await page.getByRole("button", { name: "Sound only" }).click();
    await page.getByText(/^Recording 0:0\d/).waitFor({ timeout: 10_000 });
    await page.waitForTimeout(2000);
    await page.getByRole("button", { name: "Leave", exact: true }).click();
    const offer = page.getByText("Your recording is ready. This meeting has no chat to post it to: save it on this device or upload it to Files.");
    await offer.waitFor({ timeout: 15_000 });
    await askedScreen(page, "meeting-kept-recording-1280");
    const download = page.waitForEvent("download");
    await page.getByRole("button", { name: "Save recording" }).click();
    expect((await download).suggestedFilename()).toMatch(/^No chat here recording, .+\.webm$/);
    await page.getByRole("button", { name: "Upload to Files" }).click();
    await offer.waitFor({ state: "detached", timeout: 30_000 });
    const { sessions } = await control<{ sessions: { name: string; complete: boolean; content_type: string }[] }>("GET", "/storage/sessions");
    expect(sessions.filter((x) => x.name.startsWith("workspaces/") && x.content_type === "audio/webm" && x.complete)).not.toHaveLength(0);
  });

  it("keeps a call window open while its recording is saved after the call ended, says so, and closes once it is up", async ({ mina }) => {
    const m = await makeMeeting(stack, { workspace: "garden", creator: "omar", invite: ["mina"], title: "Window walk", chat: true });
    const [popup] = await Promise.all([
      mina.page.waitForEvent("popup"),
      mina.page.evaluate(([url, name]) => void window.open(url, name, "popup,width=1040,height=700"), [`/p/5eed0b02/meetings/${m.id}`, `vorpin-call-${m.id}`]),
    ]);
    try {
      await popup.getByRole("button", { name: "Join the meeting" }).click({ timeout: 60_000 });
      await popup.locator(".call-room").waitFor({ timeout: 60_000 });
      await popup.getByRole("button", { name: "More" }).click();
      await popup.getByRole("button", { name: "Sound only" }).click();
      await popup.getByText(/^Recording 0:0\d/).waitFor({ timeout: 10_000 });
      await popup.waitForTimeout(2000);
      // Storage holds the upload's first chunk for a while: the window must outlast the call meanwhile.
      await control("POST", "/storage/faults", { match: "chunk", hold_ms: 4000, count: 1 });
      const closed = popup.waitForEvent("close", { timeout: 60_000 });
      await popup.getByRole("button", { name: "Leave", exact: true }).click();
      await popup.getByText(/^Saving the recording( \d+%)?\. Keep this window open\.$/).waitFor({ timeout: 10_000 });
      await askedScreen(popup, "call-window-saving");
      expect(popup.isClosed()).toBe(false);
      await closed;
      const seed = await signInSeed(stack.service, PEOPLE.mina);
      const answer = await fetch(`${stack.service.apiOrigin}/api/v1/conversations/${m.conversation_id}/messages?limit=20`, { headers: { Authorization: "Bearer " + seed.token } });
      const { messages } = (await answer.json()) as { messages: { body: string; attachments: unknown[] }[] };
      expect(messages.filter((x) => x.attachments.length === 1).map((x) => x.body)).toEqual(["Recording of Window walk, under a minute."]);
    } finally {
      await control("DELETE", "/storage/faults");
      if (!popup.isClosed()) await popup.close();
    }
  });
});
