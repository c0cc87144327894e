import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// A room of the call library as far as the call media uses it.
const rooms = vi.hoisted(() => [] as FakeRoomShape[]);
interface FakeRoomShape {
  options: Record<string, unknown>;
  connected: boolean;
  disconnects: number;
  camera: boolean | null;
  micTrack: { muted: boolean; readyState: string; restarts: number } | null;
  connectGate: Promise<void>;
}

vi.mock("livekit-client", () => {
  class Emitter {
    handlers = new Map<string, ((...a: unknown[]) => void)[]>();
    on(e: string, fn: (...a: unknown[]) => void) {
      this.handlers.set(e, [...(this.handlers.get(e) ?? []), fn]);
      return this;
    }
  }
  class Room extends Emitter implements FakeRoomShape {
    connected = false;
    disconnects = 0;
    camera: boolean | null = null;
    micTrack: FakeRoomShape["micTrack"] = null;
    connectGate = Promise.resolve();
    canPlaybackAudio = true;
    isRecording = false;
    remoteParticipants = new Map();
    localParticipant: object;
    static connectError: Error | null = null;
    /** Gates for the connects of the next rooms, in order. */
    static gates: Promise<void>[] = [];
    static getLocalDevices = async () => [];
    constructor(public options: Record<string, unknown>) {
      super();
      rooms.push(this);
      this.connectGate = Room.gates.shift() ?? Promise.resolve();
      const room = this;
      const micPub = () => room.micTrack && {
        isMuted: false, source: "microphone",
        track: { mediaStreamTrack: room.micTrack, restartTrack: async () => { room.micTrack!.restarts += 1; } },
      };
      this.localParticipant = Object.assign(new Emitter(), {
        identity: "me~1", name: "Me", metadata: "", permissions: { canPublish: true },
        isMicrophoneEnabled: false, isCameraEnabled: false, isScreenShareEnabled: false, isSpeaking: false, connectionQuality: "excellent",
        setMicrophoneEnabled: async (on: boolean) => {
          if (on) room.micTrack = { muted: false, readyState: "live", restarts: 0 };
        },
        setCameraEnabled: async (on: boolean) => {
          room.camera = on;
        },
        getTrackPublication: (source: string) => (source === "microphone" ? micPub() : undefined),
      });
    }
    async connect() {
      await this.connectGate;
      if (Room.connectError) throw Room.connectError;
      this.connected = true;
    }
    async disconnect() {
      this.disconnects += 1;
      this.connected = false;
    }
    async startAudio() {}
  }
  const RoomEvent = new Proxy({}, { get: (_t, name) => String(name) });
  return {
    Room, RoomEvent, ParticipantEvent: { TrackMuted: "trackMuted" },
    Track: { Source: { Microphone: "microphone", Camera: "camera", ScreenShare: "screen_share", ScreenShareAudio: "screen_share_audio" }, Kind: { Audio: "audio" } },
    VideoPresets: { h720: { resolution: { width: 1280, height: 720 } } },
  };
});

import { CallMedia } from "./callMedia";
import { JOIN_REFUSED } from "./texts";

const grant = { mic: true, cam: true, speak: true };
const lib = async () => (await import("livekit-client")) as unknown as { Room: { connectError: Error | null; gates: Promise<void>[] } };

beforeEach(async () => {
  rooms.length = 0;
  localStorage.clear();
  (await lib()).Room.connectError = null;
  Object.defineProperty(navigator, "mediaDevices", {
    configurable: true,
    value: { enumerateDevices: async () => [{ kind: "videoinput", deviceId: "cam-2" }], addEventListener() {}, removeEventListener() {} },
  });
});

afterEach(() => vi.useRealTimers());

describe("joining", () => {
  it("lets only the later of two joins become live; the earlier one disconnects itself", async () => {
    const media = new CallMedia(() => "u1");
    let open!: () => void;
    (await lib()).Room.gates.push(new Promise((r) => (open = r)));
    const first = media.join("ws://room", "t1", grant);
    await vi.waitFor(() => expect(rooms).toHaveLength(1));
    const second = media.join("ws://room", "t2", grant);
    await vi.waitFor(() => expect(rooms).toHaveLength(2));
    open();
    expect(await second).toBe(true);
    expect(await first).toBe(false);
    expect(media.getSnapshot().status).toBe("live");
    const live = rooms.filter((r) => r.connected);
    expect(live).toHaveLength(1);
    expect(live[0]).toBe(rooms.at(-1));
    expect(rooms[0]!.disconnects).toBeGreaterThanOrEqual(1);
    media.dispose();
  });

  it("tells a refused token apart from an unreachable room", async () => {
    (await lib()).Room.connectError = new Error("could not establish signal connection: invalid token: signature does not match");
    const media = new CallMedia(() => "u1");
    expect(await media.join("ws://room", "bad", grant)).toBe(false);
    expect(media.getSnapshot()).toMatchObject({ status: "idle", problem: JOIN_REFUSED });
    media.dispose();
  });

  it("takes the stored camera choice over the call's, and only devices that are plugged in", async () => {
    localStorage.setItem("vorpin.call.camera.u1", "0");
    localStorage.setItem("vorpin.call.camera.u1.devices", JSON.stringify({ videoinput: "cam-2", audioinput: "gone-mic" }));
    const media = new CallMedia(() => "u1");
    await media.join("ws://room", "t", grant);
    const room = rooms.at(-1)!;
    expect(room.camera).toBe(false);
    expect((room.options.videoCaptureDefaults as { deviceId?: string }).deviceId).toBe("cam-2");
    expect((room.options.audioCaptureDefaults as { deviceId?: string }).deviceId).toBeUndefined();
    expect(room.options).toMatchObject({ adaptiveStream: true, dynacast: true, publishDefaults: { screenShareEncoding: { maxBitrate: 3_000_000, maxFramerate: 15 } } });
    media.dispose();
  });
});

describe("the track watchdog", () => {
  it("restarts a microphone the system muted for 2 s once, and again only after 10 s of health", async () => {
    const media = new CallMedia(() => "u1");
    await media.join("ws://room", "t", grant);
    const mic = rooms.at(-1)!.micTrack!;
    mic.muted = true;
    const settle = () => new Promise((r) => setTimeout(r, 0));
    for (const t of [1000, 2000, 3000]) {
      media.tick(t);
      await settle();
    }
    expect(mic.restarts).toBe(1);
    for (let t = 4000; t <= 12_000; t += 1000) {
      media.tick(t);
      await settle();
    }
    expect(mic.restarts).toBe(1);
    mic.muted = false;
    for (let t = 13_000; t <= 23_000; t += 1000) media.tick(t);
    mic.muted = true;
    for (const t of [24_000, 25_000, 26_000]) {
      media.tick(t);
      await settle();
    }
    expect(mic.restarts).toBe(2);
    media.dispose();
  });
});
