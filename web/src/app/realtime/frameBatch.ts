// Realtime changes can arrive many times a frame; applying each on its own makes
// the page redo the same work for every one. A batch collects what arrives until
// the next frame and hands it over once.

export interface FrameBatch<T> {
  push(item: T): void;
  /** Applies what is waiting now (before a read that must see it). */
  flush(): void;
  /** Drops what is waiting; nothing is applied afterwards. */
  cancel(): void;
  readonly pending: number;
}

type Schedule = (run: () => void) => () => void;

/**
 * The next painted frame, or a short timer when no frame comes (a hidden page
 * paints none, and not every engine has frames off screen): whichever is first.
 */
export const nextFrame: Schedule = (run) => {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    clear();
  };
  const raf = typeof requestAnimationFrame === "function" ? requestAnimationFrame(() => (once(), run())) : 0;
  const timer = setTimeout(() => {
    if (!done) {
      once();
      run();
    }
  }, 50);
  function clear() {
    if (raf && typeof cancelAnimationFrame === "function") cancelAnimationFrame(raf);
    clearTimeout(timer);
  }
  return () => {
    done = true;
    clear();
  };
};

export function frameBatch<T>(apply: (items: T[]) => void, schedule: Schedule = nextFrame): FrameBatch<T> {
  let items: T[] = [];
  let cancelScheduled: (() => void) | null = null;
  const flush = () => {
    cancelScheduled?.();
    cancelScheduled = null;
    if (items.length === 0) return;
    const taken = items;
    items = [];
    apply(taken);
  };
  return {
    push(item) {
      items.push(item);
      cancelScheduled ??= schedule(flush);
    },
    flush,
    cancel() {
      cancelScheduled?.();
      cancelScheduled = null;
      items = [];
    },
    get pending() {
      return items.length;
    },
  };
}
