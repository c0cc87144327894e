/**
 * Wraps a load so runs never overlap: asking during a run makes exactly one
 * more run after it, however often it was asked.
 */
export function serialLoad(load: () => Promise<void>): () => void {
  let running = false;
  let again = false;
  const run = async () => {
    if (running) {
      again = true;
      return;
    }
    running = true;
    try {
      do {
        again = false;
        try {
          await load();
        } catch {
          // The load reports its own failure; the next ask tries again.
        }
      } while (again);
    } finally {
      running = false;
    }
  };
  return () => void run();
}
