// The caller's side of a call from a chat: who is being rung and how they
// answered, the 45-second ring, and how the call ended (no answer, declined,
// the other person hung up).
import { clock } from "../../app/api/index.js";
import type { RealtimeFrame } from "../../app/realtime/index.js";
import type { MediaStatus } from "./callMedia.js";
import type { Dialing, RungPerson } from "./meetingTypes.js";

export const RING_MS = 45_000;
/** How long the call stays after the only other person left, in case they come back. */
export const ENDED_AFTER_MS = 1200;
/** An "ended" outcome screen closes itself. */
export const ENDED_SCREEN_MS = 2500;

export type RingState = "ringing" | "declined";
export type Outcome = null | "no-answer" | "declined" | "ended";

export interface Other {
  userId: string;
  name: string;
  avatar: string | null;
}

export interface DialState {
  key: string;
  meetingId: string;
  /** The chat the call was made from, and whether it was a direct chat and a voice call. */
  calledFrom: string | null;
  direct: boolean;
  voice: boolean;
  title: string;
  dialing: Dialing | null;
  states: ReadonlyMap<string, RingState>;
  outcome: Outcome;
  /** ms when someone else first joined */
  since: number | null;
  /** The call's length once it ended (ms). */
  length: number | null;
  /** The last other participant seen, for the outcome screen's face. */
  last: Other | null;
  /** People are being rung and nobody has answered yet. */
  waiting: boolean;
}

export interface DialSession {
  meetingId: string;
  title: string;
  voice?: boolean;
  calledFrom?: string | null;
  direct?: boolean;
  dialing?: Dialing;
}

export interface DialInputs {
  session: DialSession | null;
  status: MediaStatus;
  /** Everyone in the room who is not me (by user id). */
  others: readonly Other[];
}

export interface DialEffects {
  /** Stops the ring of an attempt on the service (the attempt id, or none). */
  cancelRing(meetingId: string, attemptId: string | null): void;
  leave(): void;
}

interface Expected {
  expiresAt: number;
  signal: AbortSignal | null;
  /** Ring states that came before the session, per meeting and person. */
  states: Map<string, Map<string, RingState>>;
}

const firstName = (name: string) => name.trim().split(/\s+/)[0] || name;

function mmss(ms: number): string {
  const s = Math.max(0, Math.round(ms / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

/** What the dial and outcome screens say. */
export function dialStatus(d: Pick<DialState, "outcome" | "states" | "length" | "dialing">): string {
  const rung = d.dialing?.people ?? [];
  if (d.outcome === "no-answer") return "No answer";
  if (d.outcome === "declined") return rung.length === 1 ? `${firstName(rung[0]!.name)} declined` : "Nobody could take the call";
  if (d.outcome === "ended") return d.length === null ? "Call ended" : `Call ended, ${mmss(d.length)}`;
  return [...d.states.values()].includes("ringing") ? "Ringing…" : "Calling…";
}

/** The note under one rung person on the people stage. */
export function ringNote(d: Pick<DialState, "states">, person: RungPerson): "Declined" | "Ringing" | "Calling" {
  const s = d.states.get(person.id);
  return s === "declined" ? "Declined" : s === "ringing" ? "Ringing" : "Calling";
}

/** Rung people not declined and not in the room, until the ring time passes. */
export function pendingPeople(d: DialState | null, others: readonly Other[], now: number): RungPerson[] {
  if (!d?.dialing || now >= d.dialing.at + RING_MS) return [];
  const here = new Set(others.map((o) => o.userId));
  return d.dialing.people.filter((p) => d.states.get(p.id) !== "declined" && !here.has(p.id));
}

function putState(states: Map<string, RingState>, user: string, state: RingState): boolean {
  if (states.get(user) === "declined" || states.get(user) === state) return false;
  states.set(user, state);
  return true;
}

export class Dialer {
  private state: DialState | null = null;
  private readonly subscribers = new Set<() => void>();
  private readonly expected = new Map<string, Expected>();
  private inputs: DialInputs = { session: null, status: "idle", others: [] };
  private maxOthers = 0;
  private ringTimer: unknown = null;
  private endTimer: unknown = null;
  private closeTimer: unknown = null;

  constructor(private readonly effects: DialEffects) {}

  subscribe = (fn: () => void): (() => void) => {
    this.subscribers.add(fn);
    return () => this.subscribers.delete(fn);
  };

  getSnapshot = (): DialState | null => this.state;

  private set(next: DialState | null): void {
    this.state = next;
    for (const fn of this.subscribers) fn();
  }

  private patch(p: Partial<DialState>): void {
    if (this.state) this.set({ ...this.state, ...p });
  }

  /** Ring states for this attempt are kept until its session begins. */
  expect(attemptId: string, expiresAt: number, signal: AbortSignal | null = null): void {
    if (!this.expected.has(attemptId)) this.expected.set(attemptId, { expiresAt, signal, states: new Map() });
  }

  /** A `call.state` frame. */
  onCallState(frame: RealtimeFrame): void {
    const meeting = frame.meeting_id;
    const user = frame.user_id;
    const state = frame.state;
    const attempt = typeof frame.attempt_id === "string" ? frame.attempt_id : null;
    if (typeof meeting !== "string" || typeof user !== "string" || (state !== "ringing" && state !== "declined")) return;
    const early = attempt ? this.expected.get(attempt) : undefined;
    if (early && !early.signal?.aborted && clock().now() < early.expiresAt) {
      const forMeeting = early.states.get(meeting) ?? new Map<string, RingState>();
      putState(forMeeting, user, state);
      early.states.set(meeting, forMeeting);
      return;
    }
    const d = this.state;
    if (!d?.dialing || d.meetingId !== meeting || d.dialing.attemptId !== attempt) return;
    const states = new Map(d.states);
    if (putState(states, user, state)) {
      this.patch({ states });
      this.evaluate();
    }
  }

  /** The session, the call's status and who else is in the room, whenever they change. */
  update(inputs: DialInputs): void {
    this.inputs = inputs;
    const s = inputs.session;
    if (s?.calledFrom || s?.dialing) {
      const key = s.meetingId + ":" + (s.dialing ? s.dialing.attemptId ?? String(s.dialing.at) : "call");
      if (this.state?.key !== key) this.begin(s, key);
    } else if (this.state && this.state.outcome === null) {
      this.clear();
    }
    this.evaluate();
    if (this.state && this.state.waiting !== this.waiting()) this.patch({ waiting: this.waiting() });
  }

  private begin(s: DialSession, key: string): void {
    this.clearTimers();
    this.maxOthers = 0;
    const attempt = s.dialing?.attemptId;
    const early = attempt ? this.expected.get(attempt) : undefined;
    if (attempt) this.expected.delete(attempt);
    const states = new Map(early?.states.get(s.meetingId) ?? []);
    this.set({
      key, meetingId: s.meetingId, calledFrom: s.calledFrom ?? null, direct: !!s.direct, voice: !!s.voice, title: s.title,
      dialing: s.dialing ?? null, states, outcome: null, since: null, length: null, last: null, waiting: false,
    });
    if (s.dialing) {
      const left = s.dialing.at + RING_MS - clock().now();
      this.ringTimer = clock().setTimeout(() => this.evaluate(), Math.max(0, left));
    }
  }

  /** Dialling and nobody has answered yet. */
  waiting(): boolean {
    const d = this.state;
    const status = this.inputs.status;
    return !!d?.dialing && d.since === null && d.outcome === null && (status === "connecting" || status === "live");
  }

  private evaluate(): void {
    const d = this.state;
    if (!d || d.outcome !== null) return;
    const { status, others, session } = this.inputs;
    const mine = session?.meetingId === d.meetingId;
    if (!mine) {
      // The call ended or moved on without an outcome: nothing to show.
      if (status !== "connecting") this.clear();
      return;
    }
    const now = clock().now();
    if (status === "live" && others.length > 0) {
      const last = others[others.length - 1]!;
      if (d.since === null || d.last?.userId !== last.userId) this.patch({ since: d.since ?? now, last });
      this.maxOthers = Math.max(this.maxOthers, new Set(others.map((o) => o.userId)).size);
    }
    const current = this.state!;
    if (this.waiting()) {
      const rung = current.dialing!.people;
      if (rung.length > 0 && rung.every((p) => current.states.get(p.id) === "declined")) return this.finish("declined");
      if (now >= current.dialing!.at + RING_MS) return this.finish("no-answer");
    }
    // The only other person left a call from a chat: it ends unless they come back at once.
    const alone = !!current.calledFrom && current.since !== null && this.maxOthers === 1 && others.length === 0 && status === "live";
    if (alone && this.endTimer === null) {
      this.endTimer = clock().setTimeout(() => {
        this.endTimer = null;
        const still = this.state;
        if (still === current || (still && still.key === current.key && still.outcome === null)) {
          if (this.inputs.others.length === 0 && this.inputs.status === "live") this.finish("ended");
        }
      }, ENDED_AFTER_MS);
    } else if (!alone && this.endTimer !== null) {
      clock().clearTimeout(this.endTimer);
      this.endTimer = null;
    }
  }

  private finish(outcome: Exclude<Outcome, null>): void {
    const d = this.state!;
    this.clearTimers();
    const length = outcome === "ended" && d.since !== null ? clock().now() - d.since : null;
    this.set({ ...d, outcome, length, waiting: false });
    if (outcome !== "ended") this.effects.cancelRing(d.meetingId, d.dialing?.attemptId ?? null);
    this.effects.leave();
    if (outcome === "ended") this.closeTimer = clock().setTimeout(() => this.close(), ENDED_SCREEN_MS);
  }

  /** Hanging up while people are still rung stops their ring; the dial state goes. */
  hangUp(): void {
    const d = this.state;
    if (d && this.waiting()) this.effects.cancelRing(d.meetingId, d.dialing?.attemptId ?? null);
    this.clear();
  }

  /** The outcome screen's "Close". */
  close(): void {
    this.clear();
  }

  private clear(): void {
    this.clearTimers();
    if (this.state) this.set(null);
  }

  private clearTimers(): void {
    const on = clock();
    for (const t of [this.ringTimer, this.endTimer, this.closeTimer]) if (t !== null) on.clearTimeout(t);
    this.ringTimer = this.endTimer = this.closeTimer = null;
  }
}
