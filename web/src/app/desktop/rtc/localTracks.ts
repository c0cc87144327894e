// Tracks that stand for the engine's own sources: the shell holds the device, the page
// holds a track whose picture is the source's (painted from its frames) or whose sound
// is silence (the shell sends the real sound itself). Senders take the source, never
// the page's track. A track and its clones share one source, closed with the last.
import { call } from "../../bridge/commands.js";
import { Channel } from "../../bridge/ipc.js";
import type { MediaSource } from "../../bridge/contract.js";
import { engineError, listenToEngine, onSourceEnded } from "./engine.js";
import { media, own, randomToken } from "./media.js";

const HEADER = 24;

interface Source {
  id: string;
  info: MediaSource;
  deviceId: string;
  constraints: MediaTrackConstraints;
  tracks: Set<MediaStreamTrack>;
  closed: boolean;
  paints: Set<(data: ArrayBuffer, width: number, height: number) => void>;
  frames: Channel;
}

const sourceOfTrack = new WeakMap<MediaStreamTrack, Source>();

/** The engine's source a track stands for, while the track is live. */
export function engineSourceOf(track: MediaStreamTrack | null | undefined): string | null {
  const s = track ? sourceOfTrack.get(track) : undefined;
  return s && !s.closed && track!.readyState === "live" ? s.id : null;
}

/** Whether a track is one of this layer's (live or not). */
export const isEngineTrack = (track: MediaStreamTrack): boolean => sourceOfTrack.has(track);

type Wanted = { device?: string; width?: number; height?: number; fps?: number };

function pick(value: ConstrainULong | ConstrainDouble | undefined): number | undefined {
  if (typeof value === "number") return value;
  if (value && typeof value === "object") return (value.exact ?? value.ideal ?? value.max) as number | undefined;
  return undefined;
}

function pickDevice(value: ConstrainDOMString | undefined): string | undefined {
  const one = (v: unknown) => (Array.isArray(v) ? v[0] : v);
  if (typeof value === "string") return value;
  if (value && typeof value === "object" && !Array.isArray(value)) {
    const v = one(value.exact ?? value.ideal);
    return typeof v === "string" ? v : undefined;
  }
  return undefined;
}

/** What a page's constraints ask of the engine: a device, and a size and rate it can give. */
export function wanted(constraints: MediaTrackConstraints | true, kind: "audio" | "video"): Wanted {
  if (constraints === true) return {};
  const out: Wanted = {};
  const device = pickDevice(constraints.deviceId);
  if (device && device !== "default") out.device = device;
  if (kind === "video") {
    const even = (n: number) => Math.max(16, Math.round(n / 2) * 2);
    let w = pick(constraints.width);
    let h = pick(constraints.height);
    // The engine sends at most 1280 x 720, keeping the asked shape.
    if (w && h && (w > 1280 || h > 720)) {
      const scale = Math.min(1280 / w, 720 / h);
      w *= scale;
      h *= scale;
    }
    if (w) out.width = Math.min(1920, even(w));
    if (h) out.height = Math.min(1080, even(h));
    const fps = pick(constraints.frameRate);
    if (fps) out.fps = Math.min(30, Math.max(1, Math.round(fps)));
  }
  return out;
}

type Open = (frames: Channel) => Promise<MediaSource>;

/** Opens one engine source and gives the track standing for it. */
export async function openEngineTrack(kind: "audio" | "video", constraints: MediaTrackConstraints | true): Promise<MediaStreamTrack> {
  const want = wanted(constraints, kind);
  return openSource(want.device, constraints === true ? {} : constraints, (frames) => call("media_open_source", {
    kind, frames,
    ...(want.device ? { device: want.device } : {}),
    ...(want.width ? { width: want.width } : {}),
    ...(want.height ? { height: want.height } : {}),
    ...(want.fps ? { fps: want.fps } : {}),
  }));
}

/** A screen or window of the shell's capture sources, as a track the engine sends itself. */
export function openEngineScreen(kind: string, sourceId: number): Promise<MediaStreamTrack> {
  return openSource(undefined, {}, (frames) => call("media_open_screen", { kind, sourceId, frames }));
}

async function openSource(device: string | undefined, constraints: MediaTrackConstraints, open: Open): Promise<MediaStreamTrack> {
  await listenToEngine();
  const paints = new Set<(data: ArrayBuffer, width: number, height: number) => void>();
  let id = "";
  const frames = new Channel((data) => {
    if (data.byteLength < HEADER) return;
    const v = new DataView(data);
    const width = v.getUint32(4, true);
    const height = v.getUint32(8, true);
    if (width === 0 || height === 0 || data.byteLength !== HEADER + width * height * 4) return;
    for (const paint of paints) paint(data, width, height);
    if (id) void call("media_acknowledge_source_frame", { source: id }).catch(() => undefined);
  });
  let info: MediaSource;
  try {
    info = await open(frames);
  } catch (refusal) {
    frames.close();
    throw engineError(refusal, "NotReadableError");
  }
  id = info.id;
  const source: Source = {
    id, info, deviceId: info.device || device || "default", constraints: { ...constraints },
    tracks: new Set(), closed: false, paints, frames,
  };
  onSourceEnded(id, () => endSource(source));
  return trackOf(source);
}

function closeSource(source: Source): void {
  if (source.closed) return;
  source.closed = true;
  source.frames.close();
  void call("media_close_source", { source: source.id }).catch(() => undefined);
}

// The device went away: every track of it ends, as a browser's does.
function endSource(source: Source): void {
  for (const track of [...source.tracks]) {
    source.tracks.delete(track);
    nativeStop(track);
    track.dispatchEvent(new Event("ended"));
  }
  closeSource(source);
}

const natives = new WeakMap<MediaStreamTrack, () => void>();
const nativeStop = (track: MediaStreamTrack) => natives.get(track)?.();

function trackOf(source: Source): MediaStreamTrack {
  const { info } = source;
  let track: MediaStreamTrack;
  if (info.kind === "video") {
    const painted = media().paintedTrack(info.width, info.height);
    track = painted.track;
    const paint = (data: ArrayBuffer, width: number, height: number) => {
      if (track.readyState === "live") painted.paint(data, HEADER, width, height);
    };
    source.paints.add(paint);
    track.addEventListener("ended", () => source.paints.delete(paint));
  } else {
    track = media().silentTrack();
  }
  const stop = track.stop.bind(track);
  natives.set(track, stop);
  source.tracks.add(track);
  sourceOfTrack.set(track, source);
  let enabled = true;
  own(track, "id", randomToken(info.kind === "video" ? "vt" : "at"));
  own(track, "label", info.label);
  Object.defineProperty(track, "enabled", {
    configurable: true,
    get: () => enabled,
    set: (value: boolean) => {
      enabled = !!value;
      if (!source.closed) void call("media_set_source_enabled", { source: source.id, enabled }).catch(() => undefined);
    },
  });
  own(track, "stop", () => {
    if (track.readyState === "ended") return;
    stop();
    source.tracks.delete(track);
    if (source.tracks.size === 0) closeSource(source);
  });
  own(track, "clone", () => (source.closed ? cloneEnded(track) : trackOf(source)));
  own(track, "getSettings", (): MediaTrackSettings => info.kind === "video"
    ? { deviceId: source.deviceId, groupId: "", width: info.width, height: info.height, frameRate: info.fps, aspectRatio: info.width / info.height }
    : { deviceId: source.deviceId, groupId: "", sampleRate: info.rate, channelCount: info.channels, echoCancellation: true, noiseSuppression: true, autoGainControl: true });
  own(track, "getConstraints", () => ({ ...source.constraints }));
  // The engine keeps the size it opened with; a change of device is a new source.
  own(track, "applyConstraints", async (c: MediaTrackConstraints = {}) => {
    source.constraints = { ...source.constraints, ...c };
  });
  own(track, "getCapabilities", (): MediaTrackCapabilities => info.kind === "video"
    ? { deviceId: source.deviceId, width: { min: 16, max: 1280 }, height: { min: 16, max: 720 }, frameRate: { min: 1, max: 30 } }
    : { deviceId: source.deviceId, sampleRate: { min: info.rate, max: info.rate }, channelCount: { min: 1, max: info.channels } });
  return track;
}

function cloneEnded(track: MediaStreamTrack): MediaStreamTrack {
  const copy = track.kind === "video" ? media().paintedTrack(2, 2).track : media().silentTrack();
  copy.stop();
  return copy;
}
