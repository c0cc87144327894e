import { describe, expect, it, vi } from "vitest";
import type { Channel } from "../../app/bridge/ipc.js";
import { DID_NOT_START, ENDED_BY_SHELL, FIRST_FRAME_MS, nativeScreenCapture, UNDECODABLE, type CaptureDeps } from "./nativeScreenCapture.js";

class FakeTrack extends EventTarget {
  stopped = 0;
  constructor(readonly kind: string) {
    super();
  }
  stop() {
    this.stopped++;
  }
}

function setup(options: { decodeFails?: boolean } = {}) {
  const commands: { name: string; args: Record<string, unknown> }[] = [];
  const channels: { onmessage: (data: ArrayBuffer) => void; closed: boolean }[] = [];
  const timers: { run: () => void; ms: number }[] = [];
  let ended: ((id: string) => void) | null = null;
  const video = new FakeTrack("video");
  const drawn: number[] = [];
  const canvas = {
    width: 0, height: 0,
    getContext: () => ({ drawImage: () => drawn.push(1) }),
    captureStream: (fps: number) => {
      expect(fps).toBe(12);
      return { getVideoTracks: () => [video], getAudioTracks: () => [], getTracks: () => [video], addTrack: () => undefined };
    },
  };
  const deps: CaptureDeps = {
    command: (async (name: string, args: Record<string, unknown>) => {
      commands.push({ name, args });
      return name === "start_capture" ? "cap-1" : null;
    }) as CaptureDeps["command"],
    onEnded: (handler) => {
      ended = handler;
      return () => (ended = null);
    },
    channel: (onmessage) => {
      const c = { onmessage, closed: false, close() { c.closed = true; } };
      channels.push(c);
      return c as unknown as Channel;
    },
    canvas: () => canvas as unknown as HTMLCanvasElement,
    decode: async () => {
      if (options.decodeFails) throw new Error("bad jpeg");
      return { width: 1920, height: 1080, close: () => undefined } as never;
    },
    audioContext: () => { throw new Error("no sound on this source"); },
    setTimer: (run, ms) => timers.push({ run, ms }),
    clearTimer: () => (timers.length = 0),
    pick: async () => ({ kind: "screen", id: 7, name: "Screen: 0", audio_available: false, shareAudio: false }),
  };
  const frame = () => channels[0]!.onmessage(new ArrayBuffer(4));
  const settle = () => new Promise((r) => setTimeout(r, 0));
  const count = (name: string) => commands.filter((c) => c.name === name).length;
  return { deps, commands, channels, timers, video, canvas, drawn, frame, settle, count, end: (id: string) => ended?.(id) };
}

describe("a native screen share", () => {
  it("starts on the first painted frame and acknowledges each painted frame once, then stops the capture once", async () => {
    const t = setup();
    const started = nativeScreenCapture(undefined, t.deps);
    await t.settle();
    expect(t.commands[0]).toMatchObject({ name: "start_capture", args: { kind: "screen", sourceId: 7, shareAudio: false } });
    expect(t.timers.map((x) => x.ms)).toEqual([FIRST_FRAME_MS]);
    t.frame();
    const stream = await started;
    expect(t.canvas).toMatchObject({ width: 1920, height: 1080 });
    // One for the painted frame, one the starting credit.
    expect(t.count("acknowledge_capture")).toBe(2);
    for (let i = 0; i < 5; i++) {
      t.frame();
      await t.settle();
    }
    expect(t.drawn).toHaveLength(6);
    expect(t.count("acknowledge_capture")).toBe(7);
    expect(t.count("acknowledge_capture_audio")).toBe(0);

    const track = stream.getVideoTracks()[0]!;
    track.stop();
    track.dispatchEvent(new Event("ended"));
    track.stop();
    expect(t.count("stop_capture")).toBe(1);
    expect(t.video.stopped).toBe(1);
    // Frames after the stop are neither painted nor acknowledged.
    t.frame();
    await t.settle();
    expect(t.drawn).toHaveLength(6);
    expect(t.count("acknowledge_capture")).toBe(7);
  });

  it("gives up when no frame comes within 15 seconds and stops the capture", async () => {
    const t = setup();
    const started = nativeScreenCapture(undefined, t.deps);
    await t.settle();
    t.timers[0]!.run();
    await expect(started).rejects.toThrow(DID_NOT_START);
    expect(t.count("stop_capture")).toBe(1);
    expect(t.channels.every((c) => c.closed)).toBe(true);
  });

  it("ends with the shell's end event for its own capture only", async () => {
    const t = setup();
    const started = nativeScreenCapture(undefined, t.deps);
    await t.settle();
    t.end("another-capture");
    t.end("cap-1");
    await expect(started).rejects.toThrow(ENDED_BY_SHELL);
    expect(t.count("stop_capture")).toBe(1);
  });

  it("fails on a frame it cannot decode", async () => {
    const t = setup({ decodeFails: true });
    const started = nativeScreenCapture(undefined, t.deps);
    await t.settle();
    t.frame();
    await expect(started).rejects.toThrow(UNDECODABLE);
    expect(t.count("acknowledge_capture")).toBe(0);
  });
});

describe("the shared-sound worklet", () => {
  it("drops bad packets without an ack, empties on a gap and plays only after 40 ms", async () => {
    const posted: unknown[] = [];
    let Processor: new () => { take(d: ArrayBuffer): void; process(i: unknown, o: Float32Array[][]): boolean; fill: number; started: boolean; port: { onmessage: unknown; postMessage(m: unknown): void } } = null!;
    vi.stubGlobal("AudioWorkletProcessor", class { port = { onmessage: null, postMessage: (m: unknown) => posted.push(m) }; });
    vi.stubGlobal("registerProcessor", (_: string, p: typeof Processor) => (Processor = p));
    const source = (await import("../../../public/media/screen/audio.worklet.js?raw")).default as string;
    new Function(source)();
    const w = new Processor();
    const packet = (seq: number, n: number, extra = 0) => {
      const b = new ArrayBuffer(8 + 8 * n + extra);
      const v = new DataView(b);
      v.setUint32(0, seq, true);
      v.setUint32(4, n, true);
      for (let i = 0; i < 2 * n; i++) v.setFloat32(8 + 4 * i, i % 2 === 0 ? 0.5 : -0.5, true);
      return b;
    };
    w.take(packet(1, 960, 4));
    w.take(packet(1, 961));
    w.take(new ArrayBuffer(4));
    expect(posted).toEqual([]);
    w.take(packet(1, 960));
    w.take(packet(2, 960));
    expect(w.fill).toBe(3840);
    // A gap: what was queued is dropped.
    w.take(packet(9, 960));
    expect(w.fill).toBe(1920);
    const out = [[new Float32Array(128), new Float32Array(128)]];
    w.process([], out);
    expect(w.started).toBe(false);
    expect(out[0]![0]![0]).toBe(0);
    w.take(packet(10, 960));
    w.process([], out);
    expect(out[0]![0]![0]).toBeCloseTo(0.5);
    expect(out[0]![1]![0]).toBeCloseTo(-0.5);
    expect(posted).toEqual(["ack", "ack", "ack", "ack"]);
  });
});
