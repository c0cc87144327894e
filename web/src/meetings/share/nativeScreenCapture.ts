// A screen or window captured by the shell as a media stream: each JPEG frame
// of the shell's channel is painted into a canvas captured at 12 frames a
// second, and acknowledged only after it was painted, so the shell never runs
// ahead; shared sound (where the shell has it) plays through an audio worklet.
import { call as shellCall } from "../../app/bridge/commands.js";
import { Channel, listen as listenShell } from "../../app/bridge/ipc.js";
import { captureSourcePicker, type PickedSource } from "./captureSourcePicker.js";

export const CANNOT_PUBLISH = "This system cannot publish a native screen stream.";
export const NO_CONTEXT = "The screen stream could not be created.";
export const ENDED_BY_SHELL = "Screen capture stopped. Check Vorpin screen-recording permission and try again.";
export const DID_NOT_START = "Screen capture did not start. Allow screen recording for Vorpin in system settings.";
export const STOPPED_EARLY = "Screen capture stopped before it could start.";
export const NO_VIDEO_TRACK = "The screen video track could not be created.";
export const NO_SOUND_TRACK = "The shared sound track could not be created.";
export const UNDECODABLE = "The captured screen could not be decoded.";
export const SOUND_STOPPED = "Shared sound processing stopped. Try sharing again.";

export const FIRST_FRAME_MS = 15_000;
export const FRAME_RATE = 12;
export const WORKLET_URL = "/media/screen/audio.worklet.js";
export const WORKLET_NAME = "vorpin-shared-sound";

export interface Picture {
  width: number;
  height: number;
  close(): void;
}

/** What the capture needs from the page and the shell; tests give their own. */
export interface CaptureDeps {
  command(name: "start_capture", args: { kind: string; sourceId: number; frames: Channel; audio: Channel; shareAudio: boolean }): Promise<string>;
  command(name: "stop_capture" | "acknowledge_capture" | "acknowledge_capture_audio", args: { id: string }): Promise<unknown>;
  onEnded(handler: (id: string) => void): () => void;
  channel(onmessage: (data: ArrayBuffer) => void): Channel;
  canvas(): HTMLCanvasElement;
  decode(jpeg: ArrayBuffer): Promise<Picture & CanvasImageSource>;
  audioContext(): AudioContext;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  pick(): Promise<PickedSource>;
}

export const shellCapture: CaptureDeps = {
  command: ((name: string, args: Record<string, unknown>) => shellCall(name as never, args as never)) as CaptureDeps["command"],
  onEnded: (handler) => listenShell("screen-capture-ended", (payload) => handler(String(payload))),
  channel: (onmessage) => new Channel(onmessage),
  canvas: () => document.createElement("canvas"),
  decode: (jpeg) => createImageBitmap(new Blob([jpeg], { type: "image/jpeg" })) as Promise<ImageBitmap & Picture>,
  audioContext: () => new AudioContext({ sampleRate: 48_000, latencyHint: "interactive" }),
  setTimer: (run, ms) => setTimeout(run, ms),
  clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  pick: () => captureSourcePicker(),
};

const fail = (message: string) => new Error(message);

/** A media stream of a shell-captured source (the picker first when none is given). */
export async function nativeScreenCapture(source?: PickedSource, deps: CaptureDeps = shellCapture): Promise<MediaStream> {
  const chosen = source ?? (await deps.pick());
  const canvas = deps.canvas();
  if (typeof canvas.captureStream !== "function") throw fail(CANNOT_PUBLISH);
  const ctx = canvas.getContext("2d", { alpha: false });
  if (!ctx) throw fail(NO_CONTEXT);

  let audio: { context: AudioContext; node: AudioWorkletNode; destination: MediaStreamAudioDestinationNode } | null = null;
  if (chosen.shareAudio) {
    const context = deps.audioContext();
    try {
      await context.resume();
      await context.audioWorklet.addModule(WORKLET_URL);
      const node = new AudioWorkletNode(context, WORKLET_NAME, { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] });
      const destination = context.createMediaStreamDestination();
      destination.channelCount = 2;
      node.connect(destination);
      audio = { context, node, destination };
    } catch (e) {
      await context.close().catch(() => undefined);
      throw e;
    }
  }

  let id: string | null = null;
  let stopped = false;
  let painted = false;
  let firstFrame: (() => void) | null = null;
  let failStart: ((e: Error) => void) | null = null;
  const tracks: { track: MediaStreamTrack; ownStop: () => void }[] = [];
  let unsubscribe: (() => void) | null = null;

  const stop = () => {
    if (stopped) return;
    stopped = true;
    unsubscribe?.();
    if (id !== null) void deps.command("stop_capture", { id }).catch(() => undefined);
    frames.close();
    sound.close();
    if (audio) {
      try {
        audio.node.disconnect();
        audio.node.port.close();
      } catch {
        // Gone with the context.
      }
      for (const t of audio.destination.stream.getTracks()) if (!tracks.some((x) => x.track === t)) t.stop();
      void audio.context.close().catch(() => undefined);
    }
    for (const { track, ownStop } of tracks) {
      ownStop();
      track.dispatchEvent(new Event("ended"));
    }
    const pending = failStart;
    failStart = null;
    pending?.(fail(STOPPED_EARLY));
  };
  const failWith = (message: string) => {
    const start = failStart;
    failStart = null;
    stop();
    start?.(fail(message));
  };

  const frames = deps.channel((jpeg) => {
    if (stopped) return;
    void deps.decode(jpeg).then((picture) => {
      if (stopped) return picture.close();
      if (canvas.width !== picture.width) canvas.width = picture.width;
      if (canvas.height !== picture.height) canvas.height = picture.height;
      ctx.drawImage(picture, 0, 0);
      picture.close();
      painted = true;
      firstFrame?.();
      if (!stopped && id !== null) void deps.command("acknowledge_capture", { id }).catch(() => undefined);
    }, () => {
      if (!stopped) failWith(UNDECODABLE);
    });
  });
  const sound = deps.channel((packet) => {
    if (stopped || !audio) return;
    audio.node.port.postMessage(packet, [packet]);
  });
  if (audio) {
    audio.node.port.onmessage = (e: MessageEvent) => {
      if (e.data === "ack" && !stopped && id !== null) void deps.command("acknowledge_capture_audio", { id }).catch(() => undefined);
    };
    audio.node.onprocessorerror = () => {
      if (!stopped) failWith(SOUND_STOPPED);
    };
  }

  let timer: unknown = null;
  try {
    unsubscribe = deps.onEnded((ended) => {
      if (id !== null && ended === id && !stopped) failWith(ENDED_BY_SHELL);
    });
    id = await deps.command("start_capture", { kind: chosen.kind, sourceId: chosen.id, frames, audio: sound, shareAudio: chosen.shareAudio });
    if (stopped) throw fail(STOPPED_EARLY);
    await new Promise<void>((resolve, reject) => {
      if (painted) return resolve();
      firstFrame = resolve;
      failStart = reject;
      timer = deps.setTimer(() => reject(fail(DID_NOT_START)), FIRST_FRAME_MS);
    });
    firstFrame = null;
    failStart = null;
    if (!painted || stopped) throw fail(STOPPED_EARLY);

    const stream = canvas.captureStream(FRAME_RATE);
    const video = stream.getVideoTracks()[0];
    if (!video) throw fail(NO_VIDEO_TRACK);
    wire(video);
    if (audio) {
      const track = audio.destination.stream.getAudioTracks()[0];
      if (!track) throw fail(NO_SOUND_TRACK);
      wire(track);
      stream.addTrack(track);
    }
    // The shell's starting credits: the audio window, and the next frame.
    if (audio) for (let i = 0; i < 4; i++) void deps.command("acknowledge_capture_audio", { id }).catch(() => undefined);
    void deps.command("acknowledge_capture", { id }).catch(() => undefined);
    return stream;
  } catch (e) {
    firstFrame = null;
    failStart = null;
    stop();
    throw e;
  } finally {
    if (timer !== null) deps.clearTimer(timer);
  }

  function wire(track: MediaStreamTrack): void {
    const ownStop = track.stop.bind(track);
    tracks.push({ track, ownStop });
    track.stop = () => stop();
    track.addEventListener("ended", () => stop(), { once: true });
  }
}
