// Cutting my speech into clips for the speech model: a level meter with a
// moving noise floor decides what is speech, and the rules below when a clip
// ends, is kept or is dropped.
import { apiPost } from "../../app/api/index.js";

export const TICK_MS = 50;
export const MIN_SPEECH_MS = 250;

export interface ClipCapture {
  id: string;
  started: number | null;
  ended: number | null;
}

export class VoiceMeter {
  floor = 0.008;

  /** Whether a level (root mean square) is speech; quiet levels pull the floor towards them. */
  isSpeech(level: number): boolean {
    if (level < 1.6 * this.floor) this.floor = 0.97 * this.floor + 0.03 * level;
    return level > Math.max(0.012, 2.8 * this.floor);
  }
}

export interface ClipState extends ClipCapture {
  /** Page clock time the clip began recording. */
  opened: number;
  speechMs: number;
}

export type ClipDecision = "go on" | "hear" | "drop";

export const newClip = (now: number): ClipState => ({ id: crypto.randomUUID(), started: null, ended: null, opened: now, speechMs: 0 });

export function noteSpeech(clip: ClipState, now: number): void {
  if (clip.started === null) clip.started = now - TICK_MS;
  clip.ended = now;
  clip.speechMs += TICK_MS;
}

/** What happens to the running clip at `now`. */
export function decide(clip: ClipState, now: number): ClipDecision {
  const age = now - clip.opened;
  const quiet = clip.ended === null ? Infinity : now - clip.ended;
  if (clip.speechMs === 0) return age > 8000 ? "drop" : "go on";
  if (age > 25_000 && (quiet > 120 || age > 30_000)) return clip.speechMs > MIN_SPEECH_MS ? "hear" : "drop";
  if (clip.speechMs > MIN_SPEECH_MS && quiet > 650) return "hear";
  return "go on";
}

/** The transcript calls of one meeting (member base) or guest link (guest base). */
export interface TranscriptionClient {
  enabled: boolean;
  myName: string;
  coverage(reason: "paused" | "unavailable", id: string, startedAt: number | null): Promise<void>;
  save(text: string, capture: ClipCapture): Promise<void>;
  hear(clip: Blob, seconds: number, capture: ClipCapture): Promise<{ text: string }>;
}

const age = (at: number | null) => (at === null ? undefined : Math.max(0, Math.round(performance.now() - at)));

/** `credential`: extra headers of every call (a guest's call credential). */
export function transcriptionClient(base: string, enabled: boolean, myName: string, credential: Record<string, string> = {}): TranscriptionClient {
  const options = { headers: credential };
  return {
    enabled,
    myName,
    coverage: (reason, id, startedAt) => apiPost(base + "/transcript/coverage", { reason, id, capture_age_ms: age(startedAt) ?? null }, options),
    save: (text, c) => apiPost(base + "/transcript", {
      text, capture_id: c.id, capture_age_ms: age(c.started) ?? null, capture_end_age_ms: age(c.ended) ?? null,
    }, options),
    hear: (clip, seconds, c) => {
      const headers: Record<string, string> = { ...credential, "Content-Type": clip.type, "X-Seconds": seconds.toFixed(1), "X-Clip-Id": c.id };
      const start = age(c.started);
      const end = age(c.ended);
      if (start !== undefined) headers["X-Capture-Age-Ms"] = String(start);
      if (end !== undefined) headers["X-Capture-End-Age-Ms"] = String(end);
      return apiPost<{ text: string }>(base + "/hear", undefined, { method: "POST", body: clip, headers });
    },
  };
}

export const CLIP_TYPES = ["audio/webm;codecs=opus", "audio/webm", "audio/mp4", "audio/ogg;codecs=opus"];
