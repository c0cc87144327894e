// Starting a call from a chat: a time-limited attempt (its UUID repeated by
// every retry, valid 15 seconds) and the start or join of the chat's call.
import { useEffect, useMemo, useSyncExternalStore } from "react";
import { ApiError, apiPost, clock } from "../../app/api/index.js";
import { deviceId } from "./identity.js";
import type { JoinGrant, MeetingInfo } from "./meetingTypes.js";
import type { LiveCallValue } from "./LiveCallProvider.js";

export const ATTEMPT_MS = 15_000;
export const TOO_LONG = "The call took too long to start. Try again.";
export const COULD_NOT_START = "The call couldn't start. Try again.";

export interface CallAttempt {
  id: string;
  /** ms */
  expiresAt: number;
  signal: AbortSignal;
}

/** The answer of call/start and call. */
export interface CallStart {
  meeting: MeetingInfo;
  url: string;
  join: JoinGrant;
  kind: string;
  ringing: { id: string; name: string; avatar_url: string | null }[];
  chat: string;
}

export class AttemptCancelled extends Error {
  override name = "AbortError";
  constructor() {
    super("Call cancelled");
  }
}

export class AttemptExpired extends Error {
  override name = "TimeoutError";
  constructor() {
    super(TOO_LONG);
  }
}

/** Throws when the attempt was cancelled or has run out. */
export function checkAttempt(attempt: CallAttempt | undefined): void {
  if (!attempt) return;
  if (attempt.signal.aborted) throw new AttemptCancelled();
  if (clock().now() >= attempt.expiresAt) throw new AttemptExpired();
}

/** Tells the service an attempt is over; sent so that it survives the page going away. */
export function postCancel(conversationId: string, attempt: Pick<CallAttempt, "id" | "expiresAt">): void {
  void apiPost(`/conversations/${encodeURIComponent(conversationId)}/call/cancel`,
    { attempt_id: attempt.id, expires_at: new Date(attempt.expiresAt).toISOString() }, { keepalive: true }).catch(() => undefined);
}

export interface CallStartState {
  /** The kind being started: true voice, false video; null when nothing is starting. */
  voice: boolean | null;
  failure: { voice: boolean; message: string } | null;
}

interface Running {
  attempt: CallAttempt;
  controller: AbortController;
  timer: unknown;
  conversation: string;
  voice: boolean;
}

/** One attempt at a time; the 15-second timer, cancellation and the failure sentence. */
export class CallStarter {
  private state: CallStartState = { voice: null, failure: null };
  private readonly subscribers = new Set<() => void>();
  private running: Running | null = null;

  subscribe = (fn: () => void): (() => void) => {
    this.subscribers.add(fn);
    return () => this.subscribers.delete(fn);
  };

  getSnapshot = (): CallStartState => this.state;

  private set(patch: Partial<CallStartState>): void {
    this.state = { ...this.state, ...patch };
    for (const fn of this.subscribers) fn();
  }

  get busy(): boolean {
    return this.running !== null;
  }

  async run<T>(conversation: string, voice: boolean, start: (attempt: CallAttempt) => Promise<T>, done: (result: T) => void): Promise<void> {
    if (this.running) return;
    const on = clock();
    const controller = new AbortController();
    const attempt: CallAttempt = { id: crypto.randomUUID(), expiresAt: on.now() + ATTEMPT_MS, signal: controller.signal };
    const running: Running = { attempt, controller, conversation, voice, timer: null };
    running.timer = on.setTimeout(() => this.stop(running, TOO_LONG), ATTEMPT_MS);
    this.running = running;
    this.set({ voice, failure: null });
    let result: T;
    try {
      result = await start(attempt);
      checkAttempt(attempt);
    } catch (e) {
      if (this.running !== running) return;
      if (e instanceof AttemptExpired) return this.stop(running, TOO_LONG);
      if (e instanceof AttemptCancelled) return this.stop(running);
      return this.stop(running, e instanceof ApiError && e.message ? e.message : COULD_NOT_START);
    }
    if (this.running !== running) return;
    on.clearTimeout(running.timer);
    this.running = null;
    this.set({ voice: null });
    done(result);
  }

  /** Cancels the running attempt (the button, leaving the page, a change of key). */
  cancel(): void {
    if (this.running) this.stop(this.running);
  }

  clearFailure(): void {
    if (this.state.failure) this.set({ failure: null });
  }

  private stop(running: Running, failure?: string): void {
    if (this.running !== running) return;
    this.running = null;
    clock().clearTimeout(running.timer);
    running.controller.abort();
    postCancel(running.conversation, running.attempt);
    this.set({ voice: null, ...(failure ? { failure: { voice: running.voice, message: failure } } : {}) });
  }
}

export interface UseCallStart extends CallStartState {
  run<T>(conversation: string, voice: boolean, start: (attempt: CallAttempt) => Promise<T>, done: (result: T) => void): void;
  cancel(): void;
}

/** A call starter for one place (a chat); a change of key or leaving the place cancels. */
export function useCallStart(key: string): UseCallStart {
  const starter = useMemo(() => new CallStarter(), []);
  const state = useSyncExternalStore(starter.subscribe, starter.getSnapshot);
  useEffect(() => () => {
    starter.cancel();
    starter.clearFailure();
  }, [starter, key]);
  return {
    ...state,
    run: (conversation, voice, start, done) => void starter.run(conversation, voice, start, done),
    cancel: () => starter.cancel(),
  };
}

const enc = encodeURIComponent;

/** Starts or joins a chat's call and begins joining it; the meeting page's path. */
export async function startConversationCall(
  live: LiveCallValue, conversationId: string, voice: boolean, myName: string, attempt?: CallAttempt,
): Promise<string> {
  checkAttempt(attempt);
  if (attempt) live.expectCall(attempt.id, attempt.expiresAt, attempt.signal);
  const answer = attempt
    ? await apiPost<CallStart>(`/conversations/${enc(conversationId)}/call/start`,
      { voice, device_id: deviceId, attempt_id: attempt.id, expires_at: new Date(attempt.expiresAt).toISOString() }, { signal: attempt.signal })
    : await apiPost<CallStart>(`/conversations/${enc(conversationId)}/call`, { voice, device_id: deviceId });
  checkAttempt(attempt);
  const m = answer.meeting;
  const status = live.call.status;
  if (live.session?.meetingId === m.id && (status === "connecting" || status === "live")) return answer.url;
  const grant = answer.join?.identity?.endsWith("~" + deviceId)
    ? answer.join
    : await apiPost<JoinGrant>(`/meetings/${enc(m.id)}/connect`, { device_id: deviceId });
  checkAttempt(attempt);
  if (live.session && live.session.meetingId !== m.id && (status === "connecting" || status === "live")) live.call.leave();
  const base = answer.url.split("/").slice(0, -2).join("/");
  const ringing = answer.ringing ?? [];
  live.begin({
    deviceId, meetingId: m.id, title: m.title, base, speak: grant.can_speak, convId: grant.conversation_id, voice,
    calledFrom: m.called_from ?? conversationId, direct: answer.kind === "direct", transcript: m.transcript, myName,
    dialing: ringing.length > 0
      ? { people: ringing, at: clock().now(), chat: answer.chat, direct: answer.kind === "direct", attemptId: attempt?.id ?? null }
      : undefined,
  });
  void live.call.join(grant.url, grant.token, { mic: true, cam: !voice, speak: grant.can_speak });
  return answer.url;
}
