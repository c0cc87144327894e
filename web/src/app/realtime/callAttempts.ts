// Which call attempts may ring, so one attempt rings once and never again
// within 45 seconds of its ring or of its stop.
import { clock } from "../api/clock.js";
import type { RealtimeFrame } from "./frames.js";

export const RING_MS = 45_000;

const text = (value: unknown) => (typeof value === "string" ? value : undefined);

/** The attempt a call frame names: its attempt id, else its call id. */
function attemptOf(frame: RealtimeFrame): string | undefined {
  return text(frame.attempt_id) ?? text(frame.call_id);
}

function keyOf(frame: RealtimeFrame): string {
  return String(frame.meeting_id) + ":" + String(attemptOf(frame));
}

export interface CallAttemptFilter {
  /** The time (ms) the ring of this frame ends, or null when it must not ring. */
  accept(frame: RealtimeFrame): number | null;
  /** The attempt was stopped: it may not ring for the next 45 seconds. */
  stop(frame: RealtimeFrame): void;
}

export function callAttemptFilter(): CallAttemptFilter {
  const quietUntil = new Map<string, number>();
  return {
    accept(frame) {
      const now = clock().now();
      for (const [key, until] of quietUntil) if (until <= now) quietUntil.delete(key);
      // A ring with neither expiry nor attempt (either missing or null) rings the full window.
      const none = (v: unknown) => v === undefined || v === null;
      const end = none(frame.expires_at) && none(frame.attempt_id) ? now + RING_MS : Number(frame.expires_at ?? NaN) * 1_000;
      const key = keyOf(frame);
      if (!Number.isFinite(end) || end <= now || quietUntil.has(key)) return null;
      const until = Math.min(end, now + RING_MS);
      quietUntil.set(key, until);
      return until;
    },
    stop(frame) {
      quietUntil.set(keyOf(frame), clock().now() + RING_MS);
    },
  };
}

/** A stop for `ring`: the same meeting and, when the stop names an attempt, the same one. */
export function sameCallAttempt(ring: RealtimeFrame, stop: RealtimeFrame): boolean {
  if (text(ring.meeting_id) === undefined || ring.meeting_id !== stop.meeting_id) return false;
  const attempt = attemptOf(stop);
  return attempt === undefined || attempt === attemptOf(ring);
}
