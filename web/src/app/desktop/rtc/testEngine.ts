// For the layer's tests: a stand-in for the shell's call engine at the fetch boundary
// (its commands, its ordered channels, its events) and fake media pieces to build
// tracks from.
import { vi } from "vitest";
import { useMediaPlatform, type MediaPlatform } from "./media.js";

const IPC = "vorpin-ipc://localhost/";

export class FakeTrack extends EventTarget {
  id = Math.random().toString(36).slice(2);
  label = "";
  enabled = true;
  muted = false;
  readyState: MediaStreamTrackState = "live";
  contentHint = "";
  constructor(readonly kind: string) {
    super();
  }
  stop(): void {
    this.readyState = "ended";
  }
  getSettings(): MediaTrackSettings {
    return {};
  }
}

export class FakeStream extends EventTarget {
  id = Math.random().toString(36).slice(2);
  #tracks: MediaStreamTrack[];
  constructor(tracks: MediaStreamTrack[] = []) {
    super();
    this.#tracks = [...tracks];
  }
  getTracks = () => [...this.#tracks];
  getAudioTracks = () => this.#tracks.filter((t) => t.kind === "audio");
  getVideoTracks = () => this.#tracks.filter((t) => t.kind === "video");
  addTrack = (t: MediaStreamTrack) => void this.#tracks.push(t);
  removeTrack = (t: MediaStreamTrack) => void (this.#tracks = this.#tracks.filter((x) => x !== t));
}

export interface Painted {
  track: FakeTrack;
  frames: Array<{ width: number; height: number; first: number }>;
}

export interface EngineCall {
  name: string;
  args: Record<string, unknown>;
  bytes?: Uint8Array;
  headers?: Record<string, string>;
}

export type Answer = (args: Record<string, unknown>, call: EngineCall) => unknown;

export interface FakeEngine {
  calls: EngineCall[];
  painted: Painted[];
  silent: FakeTrack[];
  /** Answers a command; a thrown string is the engine's refusal; a promise waits. */
  answer(name: string, answer: Answer): void;
  names(): string[];
  emit(event: string, payload: unknown): void;
  /** Sends one message on the channel that a command was given under `key`. */
  send(channelId: string, message: ArrayBuffer): Promise<void>;
  channelOf(name: string, key?: string): string;
  settle(): Promise<void>;
}

export function frameMessage(track: number, width: number, height: number, fill = 7): ArrayBuffer {
  const m = new Uint8Array(24 + width * height * 4).fill(fill);
  const v = new DataView(m.buffer);
  v.setUint32(0, track, true);
  v.setUint32(4, width, true);
  v.setUint32(8, height, true);
  v.setUint32(12, 0, true);
  return m.buffer;
}

export function installFakeEngine(): FakeEngine {
  const answers = new Map<string, Answer>();
  const polls = new Map<string, Array<(r: Response) => void>>();
  const waiting = new Map<string, ArrayBuffer[]>();
  const engine: FakeEngine = {
    calls: [],
    painted: [],
    silent: [],
    answer: (name, a) => void answers.set(name, a),
    names: () => engine.calls.map((c) => c.name),
    emit: (event, payload) => globalThis.__VORPIN__!.dispatch!(event, JSON.stringify(payload)),
    async send(id, message) {
      const poll = polls.get(id)?.shift();
      if (poll) poll(new Response(message, { status: 200, headers: { "Content-Type": "application/octet-stream" } }));
      else waiting.set(id, [...(waiting.get(id) ?? []), message]);
      await engine.settle();
    },
    channelOf(name, key = "frames") {
      const c = engine.calls.find((x) => x.name === name);
      const v = c?.args[key];
      if (typeof v !== "string") throw new Error(`no channel in ${name}`);
      return v.replace("__CHANNEL__:", "");
    },
    settle: async () => {
      for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
    },
  };
  vi.stubGlobal("fetch", vi.fn(async (input: string | URL, init: RequestInit = {}) => {
    const url = String(input);
    if (!url.startsWith(IPC)) throw new TypeError("Failed to fetch");
    const name = decodeURIComponent(url.slice(IPC.length));
    if (name.startsWith("__channel/")) {
      const id = name.slice("__channel/".length);
      const held = waiting.get(id);
      if (held && held.length > 0) return new Response(held.shift()!, { status: 200, headers: { "Content-Type": "application/octet-stream" } });
      return new Promise<Response>((resolve, reject) => {
        polls.set(id, [...(polls.get(id) ?? []), resolve]);
        init.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
      });
    }
    const raw = init.body instanceof Uint8Array;
    const call: EngineCall = raw
      ? { name, args: {}, bytes: init.body as Uint8Array, headers: init.headers as Record<string, string> }
      : { name, args: typeof init.body === "string" ? JSON.parse(init.body) : {} };
    engine.calls.push(call);
    const a = answers.get(name);
    try {
      const value = a ? await a(call.args, call) : null;
      return new Response(JSON.stringify(value ?? null), { status: 200, headers: { "Content-Type": "application/json" } });
    } catch (refusal) {
      return new Response(String(refusal), { status: 400, headers: { "Content-Type": "text/plain" } });
    }
  }));
  const platform: MediaPlatform = {
    paintedTrack() {
      const p: Painted = { track: new FakeTrack("video"), frames: [] };
      engine.painted.push(p);
      return {
        track: p.track as unknown as MediaStreamTrack,
        paint(data, offset, width, height) {
          p.frames.push({ width, height, first: new Uint8Array(data, offset, 1)[0]! });
          engine.calls.push({ name: "(painted)", args: { width, height } });
        },
      };
    },
    silentTrack() {
      const t = new FakeTrack("audio");
      engine.silent.push(t);
      return t as unknown as MediaStreamTrack;
    },
    stream: (tracks) => new FakeStream(tracks) as unknown as MediaStream,
  };
  useMediaPlatform(platform);
  return engine;
}
