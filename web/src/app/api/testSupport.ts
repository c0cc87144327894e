// Helpers for tests: a clock moved by hand, sign-in sessions.
import { registerAccountSessions, type SignInSession } from "./account.js";
import { setClock, type Clock } from "./clock.js";

export interface ManualClock extends Clock {
  /** The delays (ms) of the timers still waiting, in the order they were set. */
  pending(): number[];
  advance(ms: number): void;
}

/** A clock that moves only when told to; due timers run inside advance(). */
export function installManualClock(start = Date.parse("2030-01-02T03:04:05.000Z")): ManualClock & { restore(): void } {
  let now = start;
  let nextId = 1;
  const timers = new Map<number, { due: number; ms: number; run: () => void }>();
  const manual: ManualClock = {
    now: () => now,
    setTimeout(run, ms) {
      const id = nextId++;
      timers.set(id, { due: now + ms, ms, run });
      return id;
    },
    clearTimeout(handle) {
      timers.delete(handle as number);
    },
    pending: () => [...timers.values()].map((timer) => timer.ms),
    advance(ms) {
      const until = now + ms;
      for (;;) {
        const due = [...timers.entries()].filter(([, t]) => t.due <= until).sort((a, b) => a[1].due - b[1].due)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].due;
        due[1].run();
      }
      now = until;
    },
  };
  const restore = setClock(manual);
  return Object.assign(manual, { restore });
}

export interface TestSession extends SignInSession {
  user: string | null;
  token: string | null;
  signOuts: number;
  tokenRequests: boolean[];
}

export function testSession(user: string | null, token: string | null = user ? `token-of-${user}` : null): TestSession {
  const session: TestSession = {
    user,
    token,
    signOuts: 0,
    tokenRequests: [],
    ready: () => Promise.resolve(),
    uid: () => session.user,
    getIdToken: async (forceRefresh?: boolean) => {
      session.tokenRequests.push(forceRefresh === true);
      return session.user ? session.token : null;
    },
    signOut: async () => {
      session.signOuts++;
      session.user = null;
    },
  };
  return session;
}

/** Registers `tab` as the tab's account and `slots` by number; returns the unregister. */
export function installSessions(tab: SignInSession, slots: Record<number, SignInSession> = {}): () => void {
  return registerAccountSessions({
    tab: () => tab,
    slot: (slot) => slots[slot] ?? testSession(null),
  });
}
