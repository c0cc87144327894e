// Polls a condition until it holds; the time-out is generous because a loaded CI
// machine may be slow, and nothing here measures speed. A probe that throws counts
// as not yet, and its last error is named if the wait runs out. A probe that never
// answers (a page whose script is stuck, a database open that is blocked) cannot hold
// the wait past its limit either.
export async function until<T>(
  what: string,
  probe: () => Promise<T | undefined | null | false>,
  timeoutMs = 30_000,
): Promise<T> {
  const end = Date.now() + timeoutMs;
  let last: unknown;
  for (;;) {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const silent = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error("the check did not answer")), Math.max(0, end - Date.now()) + 1_000);
    });
    try {
      const value = await Promise.race([probe(), silent]);
      if (value) return value;
    } catch (e) {
      last = e;
    } finally {
      clearTimeout(timer);
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? `: ${String(last)}` : ""}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
