// A call inside the shell: its web view has no WebRTC, so the meeting page's call code
// runs on the shell's own engine (test tone and picture in place of a microphone and
// camera). Beside it a Chromium participant of the stand-in's room with Chromium's fake
// devices; each side must get the other's sound and pictures, hands and messages.
import { readdirSync, readFileSync, readlinkSync } from "node:fs";
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { standInsAhead, standInsAsUsual } from "../../../test-support/ahead";
import { launchChromium } from "../../../test-support/chromium";
import { until } from "../../../test-support/until";
import { joinAsParticipant, type Participant, type Received } from "./call_participant";
import { useDesktop } from "./fixture";
import { resizeMain, SCREEN_SIZES, saveMainScreen, saveWindowScreen } from "./screens";
import { asPerson, controlBy, openPastQuestions, signInShell, startSignInStack, type SignInStack } from "./shell_sign_in";

const desktop = useDesktop({ windowManager: true });
let stack: SignInStack;
const control = controlBy(() => stack.standIn);
let chromium: Browser;
let me: string;

type Rooms = { rooms: Array<{ name: string; participants: Array<{ identity: string; name: string; tracks: Array<{ source: number; muted: boolean }> }> }> };
const roomOf = async (meeting: string) => (await control<Rooms>("/media/rooms")).rooms.find((r) => r.name === meeting);
const mine = (identity: string) => identity.startsWith(me + "~");

const main = (script: string) => stack.app.evalIn<unknown>("main", script);
const clickIn = (label: string, text: string) => stack.app.evalIn(label, `
  const b = [...document.querySelectorAll("button")].find((x) => x.textContent.trim() === ${JSON.stringify(text)} || x.getAttribute("aria-label") === ${JSON.stringify(text)});
  if (!b) throw new Error("no button " + ${JSON.stringify(text)});
  b.click();
  return true;`);

// The shell's own threads that belong to the engine: GStreamer's streaming tasks and
// the connections' own (libnice, the SCTP stack, the DTLS and webrtcbin loops).
function engineThreads(pid: number): string[] {
  const names: string[] = [];
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    try {
      names.push(readFileSync(`/proc/${pid}/task/${task}/comm`, "utf8").trim());
    } catch {
      // ended while the folder was read
    }
  }
  return names.filter((n) => /^gst|webrtc|nice|sctp|dtls|rtp|usrsctp/i.test(n) && n !== "GstSystemClock");
}

beforeAll(async () => {
  stack = await startSignInStack(desktop, { env: { VORPIN_TEST_MEDIA_SOURCES: "1" } });
  await signInShell(stack);
  const joined = await asPerson(stack.app, stack.standIn.apiOrigin, "POST", "/invites/demo-invite-studio-open/accept");
  expect(joined.status).toBeLessThan(300);
  me = (await asPerson<{ id: string }>(stack.app, stack.standIn.apiOrigin, "GET", "/me")).body.id;
  chromium = await launchChromium({ fakeMedia: true, autoplay: true });
  // The room in this process goes ahead of the shell and the browser: they run as started.
  standInsAhead();
}, 300_000);

afterAll(async () => {
  await chromium?.close();
  standInsAsUsual();
});

// The namespace's UDP counters, and the sockets that dropped datagrams because their
// buffer was full, each with its process: what a slow picture on a busy machine is read by.
function udpCounters(): Record<string, unknown> {
  const lines = readFileSync("/proc/net/snmp", "utf8").split("\n").filter((l) => l.startsWith("Udp: "));
  const [names, values] = lines.map((l) => l.slice(5).trim().split(/\s+/));
  const totals = Object.fromEntries((names ?? []).map((n, i) => [n, Number(values?.[i] ?? 0)]));
  const owners = new Map<string, string>();
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      const name = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
      for (const fd of readdirSync(`/proc/${pid}/fd`)) {
        const link = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`));
        if (link) owners.set(link[1]!, name);
      }
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  const dropping = readFileSync("/proc/net/udp", "utf8").split("\n").slice(1).map((l) => l.trim().split(/\s+/))
    .filter((f) => f.length > 12 && f[12] !== "0").map((f) => `${owners.get(f[9]!) ?? "?"} port ${parseInt(f[1]!.split(":")[1]!, 16)}: ${f[12]}`);
  return { ...totals, dropping };
}

async function openMeeting(meeting: string): Promise<void> {
  await openPastQuestions(stack.app, `/p/5eed0a01/meetings/${meeting}`,
    `return [...document.querySelectorAll("button")].some((b) => /^(Join the meeting|Rejoin)$/.test(b.textContent.trim()));`, "the meeting's join button", 60_000);
}

async function joinWithCamera(): Promise<void> {
  // The page's connections, kept where the test can read their statistics.
  await main(`
    if (!window.__peers) {
      const Engine = window.RTCPeerConnection;
      window.__peers = [];
      window.RTCPeerConnection = class extends Engine { constructor(...a) { super(...a); window.__peers.push(this); } };
    }
    const cam = [...document.querySelectorAll("label")].find((l) => l.textContent.trim() === "Camera")?.querySelector("input");
    if (cam && !cam.checked) cam.click();
    return true;`);
  await clickIn("main", (await main(`return [...document.querySelectorAll("button")].find((b) => /^(Join the meeting|Rejoin)$/.test(b.textContent.trim())).textContent.trim()`)) as string);
  await stack.app.waitIn("main", `return !!document.querySelector(".call-room")`, "the call room", 60_000);
}

// What the shell's page draws and plays of someone: painted pictures per second in
// their tile, and the sound the shell hands its speaker.
async function shellReceives(identity: string): Promise<{ fps: number; width: number; height: number; played: number; level: number; engine: Array<Record<string, number>>; detail: unknown }> {
  return (await main(`
    // Pictures the tile shows, told apart by their pixels (Chromium's fake camera
    // changes every frame), read at a rate above what is counted.
    const video = document.querySelector('.call-tile[data-identity="${identity}"] video');
    const g = Object.assign(document.createElement("canvas"), { width: 64, height: 36 }).getContext("2d", { willReadFrequently: true });
    let frames = 0, last = "";
    const look = () => {
      if (!video || video.videoWidth === 0) return;
      g.drawImage(video, 0, 0, 64, 36);
      const px = g.getImageData(0, 0, 64, 36).data;
      let h = 0;
      for (let i = 0; i < px.length; i += 4) h = (h * 31 + px[i] + px[i + 1] * 3 + px[i + 2] * 7) | 0;
      if (String(h) !== last) frames++;
      last = String(h);
    };
    const timer = setInterval(look, 15);
    let played = 0, level = 0;
    const detail = {};
    const first = {};
    const t0 = performance.now();
    while (performance.now() - t0 < 2000) {
      for (const pc of window.__peers ?? []) {
        if (pc.connectionState === "closed") continue;
        (await pc.getStats()).forEach((s) => {
          if (s.type === "inbound-rtp" && s.kind === "audio") {
            played = Math.max(played, s.playedBuffers ?? 0);
            level = Math.max(level, s.audioLevel ?? 0);
          }
          // Read when the pictures are slow: what came in and what went out.
          if ((s.type === "inbound-rtp" || s.type === "outbound-rtp") && s.kind === "video") {
            const numbers = Object.fromEntries(Object.entries(s).filter(([, v]) => typeof v === "number"));
            first[s.type + " " + s.id] ??= numbers;
            detail[s.type + " " + s.id] = numbers;
          }
        });
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    clearInterval(timer);
    const seconds = (performance.now() - t0) / 1000;
    const fps = frames / seconds;
    // Per second over the reading, for each received picture stream: what the engine decoded,
    // what it dropped (or the page did not take), and the packets that came and were lost.
    const engine = Object.entries(detail).filter(([k]) => k.startsWith("inbound-rtp")).map(([k, now]) => {
      const per = (key) => Math.round(((now[key] ?? 0) - (first[k][key] ?? 0)) / seconds * 10) / 10;
      return { decoded: per("framesDecoded"), dropped: per("framesDropped"), packets: per("packetsReceived"), lost: per("packetsLost"), nacks: per("nackCount") };
    });
    return { fps, width: video?.videoWidth ?? 0, height: video?.videoHeight ?? 0, played, level, engine, detail };`)) as never;
}

describe("a call inside the shell", () => {
  let chrome: Participant;
  let meeting: string;

  afterAll(async () => {
    await chrome?.close();
  });

  it("joins beside a Chromium participant: sound and pictures both ways, hands and messages both ways, mute and camera off seen", async () => {
    ({ meeting: { id: meeting } } = await control<{ meeting: { id: string } }>("/meetings", { workspace: "studio", creator: "olivia", invite: [me], title: "Desk check", live: true }));
    chrome = await joinAsParticipant(chromium, `${stack.standIn.controlOrigin}/media/rooms`, await control("/media/grant", { room: meeting, name: "Chromium" }));
    await openMeeting(meeting);
    expect(await main(`return !!document.querySelector(".meeting-browser-only")`)).toBe(false);
    await joinWithCamera();

    // Chromium gets the shell's tone and picture.
    let got: Received | undefined;
    await until("Chromium to receive the shell's sound and pictures", async () => {
      got = await chrome.received(me + "~");
      return !!got.video && got.video.fps >= 10 && got.audioLevel > 0.01;
    }, 90_000).catch(() => {
      throw new Error(`Chromium received ${JSON.stringify(got)}; UDP ${JSON.stringify(udpCounters())}`);
    });
    expect(got!.video).toMatchObject({ width: 640, height: 360 });
    const shellIdentity = (await roomOf(meeting))!.participants.find((p) => mine(p.identity))!.identity;

    // The shell draws Chromium's camera and plays its sound.
    let seen: Awaited<ReturnType<typeof shellReceives>> | undefined;
    await until("the shell to draw and play Chromium", async () => {
      seen = await shellReceives(chrome.identity);
      return seen.fps >= 10 && seen.played > 0 && seen.level > 0.001;
    }, 90_000).catch(async () => {
      // A run's summary keeps the start of this line: the painted and decoded rates come first.
      const udp = udpCounters();
      const engine = (seen?.engine ?? []).filter((e) => e.packets || e.decoded).map((e) => JSON.stringify(e).replace(/["{}]/g, "")).join(" | ");
      throw new Error(`the shell painted ${seen?.fps.toFixed(1)}/s at ${seen?.width}x${seen?.height}, sound ${seen?.level} (${seen?.played} played); ` +
        `per second its engine ${engine}; UDP buffer drops ${udp.RcvbufErrors} ${JSON.stringify(udp.dropping)}; ` +
        `Chromium sent ${JSON.stringify(await chrome.sending())}; the engine's reports ${JSON.stringify(seen?.detail)}`);
    });
    expect(seen!.width).toBeGreaterThan(0);
    for (const size of SCREEN_SIZES) {
      await resizeMain(stack.display, stack.app, size);
      await saveMainScreen(stack.display, stack.app, "call-in-shell");
    }
    await resizeMain(stack.display, stack.app, SCREEN_SIZES[0]);

    // A raised hand and a reaction each way.
    await clickIn("main", "Raise hand");
    await clickIn("main", "React 🎉");
    await until("Chromium to get the shell's hand and reaction", async () => {
      const m = await chrome.messages();
      return m.some((x) => x.from === shellIdentity && x.message.k === "hand" && x.message.up === true) &&
        m.some((x) => x.from === shellIdentity && x.message.k === "react" && x.message.e === "🎉");
    }, 30_000);
    await chrome.send({ k: "hand", up: true });
    await chrome.send({ k: "react", e: "👍" });
    await stack.app.waitIn("main", `
      const tile = document.querySelector('.call-tile[data-identity="${chrome.identity}"]');
      return tile?.dataset.hand === "up" && tile.textContent.includes("👍");`, "Chromium's hand and reaction in the shell", 30_000);

    // Mute and camera off are seen on the other side, and the other way round.
    await clickIn("main", "Mute");
    await until("Chromium to see the shell muted", async () => (await chrome.received(me + "~", 200)).micMuted === true, 30_000);
    await clickIn("main", "Stop video");
    await until("Chromium to see the shell's camera off", async () => !(await chrome.received(me + "~", 200)).cameraLive, 30_000);
    await chrome.setMicrophone(false);
    await stack.app.waitIn("main", `return !!document.querySelector('.call-tile[data-identity="${chrome.identity}"] .call-muted')`, "Chromium muted in the shell", 30_000);
    await clickIn("main", "Unmute");
    await until("Chromium to see the shell unmuted", async () => (await chrome.received(me + "~", 200)).micMuted === false, 30_000);
  }, 420_000);

  it("shares a screen from the shell, which Chromium receives, and stops sharing it", async () => {
    expect(meeting).toBeTruthy();
    await clickIn("main", "Share screen");
    await stack.app.waitIn("main", `
      const d = [...document.querySelectorAll("[role=dialog]")].find((x) => x.textContent.includes("Choose what to share"));
      const screen = d && [...d.querySelectorAll("label.share-source")].find((l) => l.textContent.startsWith("Screen: "));
      if (!screen) return false;
      screen.querySelector("input").click();
      const share = [...d.querySelectorAll("button")].find((b) => b.textContent === "Share");
      if (!share || share.disabled) return false;
      share.click();
      return true;`, "the picker's screen", 30_000);
    let got: Received | undefined;
    await until("Chromium to receive the shell's screen", async () => {
      got = await chrome.received(me + "~");
      return !!got.screen && got.screen.fps >= 5 && got.screen.width > 0;
    }, 60_000).catch(() => {
      throw new Error(`Chromium received ${JSON.stringify(got)}; UDP ${JSON.stringify(udpCounters())}`);
    });
    await stack.app.waitIn("main", `return !!document.querySelector('.call-tile.screen video')`, "the shell's own screen tile", 30_000);
    await saveMainScreen(stack.display, stack.app, "call-in-shell-sharing");
    await clickIn("main", "Stop sharing");
    await until("Chromium to see the share end", async () => !(await chrome.received(me + "~", 200)).screen, 30_000);
  }, 180_000);

  it("moves into a compact call window without leaving the room: the person is never missing, and never twice once it moved", async () => {
    expect(meeting).toBeTruthy();
    const before = (await roomOf(meeting))!.participants.filter((p) => mine(p.identity)).map((p) => p.identity);
    expect(before).toHaveLength(1);
    // The room's list of this person, read over and over while the call moves.
    const seen: string[][] = [];
    let watching = true;
    const watch = (async () => {
      while (watching) {
        const room = await roomOf(meeting).catch(() => undefined);
        if (room) seen.push(room.participants.filter((p) => mine(p.identity)).map((p) => p.identity));
        await new Promise((r) => setTimeout(r, 50));
      }
    })();
    const label = `call-${me}-${meeting}`;
    let moved = 0;
    try {
      // Leaving the meeting page of a live call in the main window moves the call.
      await main(`history.pushState(null, "", "/p/5eed0a01/chat"); dispatchEvent(new PopStateEvent("popstate")); return true;`);
      await until("the call window's call to take over", async () => {
        const ids = seen.at(-1) ?? [];
        return ids.length === 1 && ids[0] !== before[0];
      }, 90_000).catch(async (e) => {
        // The full call page says what went wrong there.
        await clickIn(label, "Back to the call").catch(() => undefined);
        await stack.app.waitIn(label, `return !!document.querySelector(".call-room")`, "the full call page", 10_000).catch(() => undefined);
        const there = await stack.app.evalIn(label, `return document.body.innerText.slice(0, 600)`).catch((x) => String(x));
        const here = await main(`return document.body.innerText.slice(0, 400)`).catch((x) => String(x));
        throw new Error(`${String(e)}\ncall window: ${there}\nmain: ${here}\nseen: ${JSON.stringify(seen.slice(-3))}\nroom: ${JSON.stringify(await roomOf(meeting))}`);
      });
      await stack.app.waitIn(label, `return !!document.querySelector(".mini-call")`, "the compact call in its window", 30_000);
      // Once moved it stays one: as many more readings as the move itself took.
      moved = seen.length;
      await until("the room to be read again as often", async () => seen.length >= moved * 2 + 10, 60_000);
    } finally {
      watching = false;
      await watch;
    }
    expect(seen.filter((ids) => ids.length === 0)).toEqual([]);
    expect(seen.slice(moved).filter((ids) => ids.length !== 1)).toEqual([]);
    expect(await main(`return !!document.querySelector(".call-room") || !!document.querySelector(".mini-call")`)).toBe(false);
    // Chromium hears and sees the call window.
    let got: Received | undefined;
    await until("Chromium to receive the call window's sound", async () => {
      got = await chrome.received(me + "~");
      return got.audioLevel > 0.01;
    }, 60_000).catch(() => {
      throw new Error(`Chromium received ${JSON.stringify(got)}; UDP ${JSON.stringify(udpCounters())}`);
    });
    await saveWindowScreen(stack.display, stack.app, label, "call-window-compact");
  });

  it("leaves: the room lists the shell's participant gone, and no pipeline or engine thread is left", async () => {
    expect(meeting).toBeTruthy();
    const label = `call-${me}-${meeting}`;
    // The window may already be closing when the click answers.
    await clickIn(label, "Leave the call").catch(() => undefined);
    await until("the room to list the shell gone", async () => {
      const room = await roomOf(meeting);
      return !room || !room.participants.some((p) => mine(p.identity));
    }, 30_000);
    await until("Chromium to see the shell gone", async () => !(await chrome.identities()).some(mine), 30_000);
    // A call window whose call ended closes itself.
    await until("the call window to close", async () => !(await stack.app.evalIn(label, "return true").catch(() => false)), 30_000);
    const pid = stack.app.process.pid!;
    let left: string[] = [];
    // A connection the call library made again after closing it goes once it has waited
    // 20 s for an answer that cannot come.
    await until("the engine's threads to end", async () => {
      left = engineThreads(pid);
      return left.length === 0;
    }, 60_000).catch(async () => {
      const peers = await main(`return JSON.stringify((window.__peers ?? []).map((p) => [p.connectionState, p.signalingState, p.getTransceivers().length]))`).catch((e) => String(e));
      throw new Error(`threads left: ${left.join(", ")}; the main page's connections: ${peers}`);
    });
  });
});
