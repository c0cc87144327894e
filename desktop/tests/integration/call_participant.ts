// A participant of the stand-in's media room in Chromium with Chromium's fake camera
// and microphone: only the call library (its own script form, which sets a global),
// no app. It says what it receives from the others and sends what the app sends.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import type { Browser, Page } from "playwright-core";

const require = createRequire(import.meta.url);
const libraryText = () => readFileSync(require.resolve("livekit-client"), "utf8");

export interface Received {
  /** The other's camera: frames decoded per second over the last reading, and its size. */
  video: { fps: number; width: number; height: number; detail?: Record<string, number> } | null;
  /** The loudest level of the other's sound over the last reading (0..1). */
  audioLevel: number;
  micMuted: boolean | null;
  cameraLive: boolean;
  screen: { fps: number; width: number; height: number; detail?: Record<string, number> } | null;
}

export interface Participant {
  page: Page;
  identity: string;
  /** What arrives from the participant whose identity begins with `prefix`, read over `ms`. */
  received(prefix: string, ms?: number): Promise<Received>;
  /** This side's own camera as it goes out (for reading a failure). */
  sending(): Promise<Record<string, unknown> | null>;
  /** Data messages received so far, decoded as JSON. */
  messages(): Promise<Array<{ from: string; message: Record<string, unknown> }>>;
  send(message: Record<string, unknown>): Promise<void>;
  setMicrophone(on: boolean): Promise<void>;
  identities(): Promise<string[]>;
  close(): Promise<void>;
}

/** `origin`: a loopback page to stand on, so that the page may use the (fake) devices. */
export async function joinAsParticipant(browser: Browser, origin: string, grant: { url: string; token: string; identity: string }): Promise<Participant> {
  const context = await browser.newContext({ permissions: ["microphone", "camera"] });
  const page = await context.newPage();
  await page.goto(origin);
  await page.setContent("<!doctype html><html><body></body></html>");
  await page.addScriptTag({ content: libraryText() });
  await page.evaluate(async ([url, token]) => {
    const lk = (globalThis as unknown as { LivekitClient: typeof import("livekit-client") }).LivekitClient;
    const room = new lk.Room({ singlePeerConnection: false, adaptiveStream: false, dynacast: false });
    const w = globalThis as unknown as Record<string, unknown>;
    w.room = room;
    w.inbox = [];
    room.on(lk.RoomEvent.DataReceived, (payload: Uint8Array, p?: { identity: string }) => {
      try {
        (w.inbox as unknown[]).push({ from: p?.identity ?? "", message: JSON.parse(new TextDecoder().decode(payload)) });
      } catch {
        // not one of the app's messages
      }
    });
    // Sound is decoded (and its level measured) only while something plays it.
    room.on(lk.RoomEvent.TrackSubscribed, (track: import("livekit-client").RemoteTrack) => {
      const page = globalThis as unknown as { document: { body: { appendChild(el: unknown): void } } };
      if (track.kind === lk.Track.Kind.Audio) page.document.body.appendChild(track.attach());
    });
    await room.connect(url!, token!);
    const tracks = await lk.createLocalTracks({ audio: true, video: { resolution: { width: 640, height: 360, frameRate: 30 } } });
    for (const t of tracks) await room.localParticipant.publishTrack(t, { simulcast: false });
  }, [grant.url, grant.token]);
  return {
    page,
    identity: grant.identity,
    received: (prefix, ms = 2000) => page.evaluate(async ([who, span]) => {
      const lk = (globalThis as unknown as { LivekitClient: typeof import("livekit-client") }).LivekitClient;
      const room = (globalThis as unknown as { room: import("livekit-client").Room }).room;
      const p = [...room.remoteParticipants.values()].find((x) => x.identity.startsWith(who!));
      const empty = { video: null, audioLevel: 0, micMuted: null, cameraLive: false, screen: null };
      if (!p) return empty;
      const read = async (source: import("livekit-client").Track.Source) => {
        const pub = p.getTrackPublication(source);
        const receiver = (pub?.track as { receiver?: { getStats(): Promise<{ forEach(f: (s: never) => void): void }> } } | undefined)?.receiver;
        if (!pub || !receiver) return null;
        const stats = await receiver.getStats();
        let inbound: Record<string, number> | null = null;
        stats.forEach((s: Record<string, number> & { type: string }) => {
          if (s.type === "inbound-rtp") inbound = s;
        });
        return inbound as Record<string, number> | null;
      };
      const video = async (source: import("livekit-client").Track.Source) => {
        const a = await read(source);
        if (!a) return null;
        const t0 = performance.now();
        await new Promise((r) => setTimeout(r, Number(span)));
        const b = await read(source);
        if (!b) return null;
        // What a slow picture is read by when it fails: losses, repairs and key frames over the reading.
        const keys = ["packetsReceived", "packetsLost", "nackCount", "pliCount", "framesReceived", "framesDecoded", "framesDropped", "keyFramesDecoded", "freezeCount", "bytesReceived"];
        const detail = Object.fromEntries(keys.map((k) => [k, (b[k] ?? 0) - (a[k] ?? 0)]));
        return { fps: ((b.framesDecoded ?? 0) - (a.framesDecoded ?? 0)) / ((performance.now() - t0) / 1000), width: b.frameWidth ?? 0, height: b.frameHeight ?? 0, detail };
      };
      const [camera, screen] = await Promise.all([video(lk.Track.Source.Camera), video(lk.Track.Source.ScreenShare)]);
      let audioLevel = 0;
      for (let i = 0; i < 5; i++) {
        const s = await read(lk.Track.Source.Microphone);
        audioLevel = Math.max(audioLevel, s?.audioLevel ?? 0);
        await new Promise((r) => setTimeout(r, 100));
      }
      const mic = p.getTrackPublication(lk.Track.Source.Microphone);
      const cam = p.getTrackPublication(lk.Track.Source.Camera);
      return { video: camera, audioLevel, micMuted: mic ? mic.isMuted : null, cameraLive: !!cam && !cam.isMuted && !!cam.track, screen };
    }, [prefix, String(ms)] as const),
    // What this side sends of its own camera: a slow picture may be this side's own.
    sending: () => page.evaluate(async () => {
      const lk = (globalThis as unknown as { LivekitClient: typeof import("livekit-client") }).LivekitClient;
      const room = (globalThis as unknown as { room: import("livekit-client").Room }).room;
      const ownSender = (room.localParticipant.getTrackPublication(lk.Track.Source.Camera)?.track as { sender?: { getStats(): Promise<{ forEach(f: (s: never) => void): void }> } } | undefined)?.sender;
      let sending: Record<string, unknown> | null = null;
      (await ownSender?.getStats())?.forEach((s: Record<string, unknown>) => {
        if (s.type === "outbound-rtp")
          sending = Object.fromEntries(["framesPerSecond", "framesSent", "frameWidth", "qualityLimitationReason", "nackCount", "pliCount", "retransmittedPacketsSent"].map((k) => [k, s[k]]));
      });
      return sending;
    }),
    messages: () => page.evaluate(() => (globalThis as unknown as { inbox: Array<{ from: string; message: Record<string, unknown> }> }).inbox),
    send: (message) => page.evaluate(async (m) => {
      const room = (globalThis as unknown as { room: import("livekit-client").Room }).room;
      await room.localParticipant.publishData(new TextEncoder().encode(JSON.stringify(m)), { reliable: true });
    }, message),
    setMicrophone: (on) => page.evaluate(async (value) => {
      const room = (globalThis as unknown as { room: import("livekit-client").Room }).room;
      await room.localParticipant.setMicrophoneEnabled(value);
    }, on),
    identities: () => page.evaluate(() => [...(globalThis as unknown as { room: import("livekit-client").Room }).room.remoteParticipants.keys()]),
    close: async () => {
      await page.evaluate(() => (globalThis as unknown as { room: import("livekit-client").Room }).room.disconnect()).catch(() => undefined);
      await context.close().catch(() => undefined);
    },
  };
}
