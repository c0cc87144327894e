// Time for the API client's windows and time-outs, replaceable so tests can
// move it by hand instead of waiting.

export interface Clock {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const systemClock: Clock = {
  now: () => Date.now(),
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof globalThis.setTimeout>),
};

let current: Clock = systemClock;

export function clock(): Clock {
  return current;
}

/** Replaces the clock; the returned function puts the previous one back. */
export function setClock(next: Clock): () => void {
  const previous = current;
  current = next;
  return () => {
    current = previous;
  };
}

/**
 * Runs `run` every `ms` through the current clock until the returned function
 * is called. Built on setTimeout so every clock, fake ones included, drives it.
 */
export function every(ms: number, run: () => void): () => void {
  const on = clock();
  let handle: unknown;
  let cancelled = false;
  const tick = () => {
    handle = on.setTimeout(() => {
      if (cancelled) return;
      tick();
      run();
    }, ms);
  };
  tick();
  return () => {
    cancelled = true;
    on.clearTimeout(handle);
  };
}
