// The re-read loops of the account and billing screens: a step every `ms`, at
// most `times` steps, through the app's clock so tests drive them by hand.
import { clock } from "../app/api/index.js";

/** Runs `step` (with its 1-based count) every `ms`, at most `times` times, until it answers true or the loop is stopped. */
export function repeatEvery(ms: number, times: number, step: (count: number) => boolean | void, done?: () => void): () => void {
  const on = clock();
  let count = 0;
  let handle: unknown = null;
  let stopped = false;
  const next = () => {
    handle = on.setTimeout(() => {
      if (stopped) return;
      count += 1;
      const finished = step(count) === true;
      if (finished || count >= times) {
        stopped = true;
        done?.();
        return;
      }
      next();
    }, ms);
  };
  next();
  return () => {
    stopped = true;
    on.clearTimeout(handle);
  };
}
