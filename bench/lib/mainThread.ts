// What the page benchmarks that drive the real client read off its main thread:
// the long-task observer's longest task (wall time, which on a loaded machine also
// holds the time the thread waited for a core) and, from a trace of the renderer,
// each task's CPU time.
import type { Page } from "playwright-core";

interface TraceEvent {
  name: string;
  ph: string;
  pid: number;
  tid: number;
  tdur?: number;
  args?: { name?: string };
}

export interface MainThreadFigures {
  /** Longest task by the page's long-task observer, and how many passed 50 ms. */
  longest: number;
  over50: number;
  /** CPU time of the longest task, how many passed 50 ms of CPU, and all tasks' CPU time. */
  cpuLongest: number;
  cpuOver50: number;
  cpuTotal: number;
}

/** The renderer main thread's tasks (the busiest such thread): their CPU times in ms. */
function mainThreadCpu(events: TraceEvent[]): number[] {
  const mains = new Set(events.filter((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain").map((e) => `${e.pid}/${e.tid}`));
  const byThread = new Map<string, number[]>();
  for (const e of events) {
    const key = `${e.pid}/${e.tid}`;
    if (e.ph !== "X" || e.name !== "ThreadControllerImpl::RunTask" || !mains.has(key)) continue;
    let list = byThread.get(key);
    if (!list) byThread.set(key, (list = []));
    list.push((e.tdur ?? 0) / 1000);
  }
  return [...byThread.values()].sort((a, b) => b.length - a.length)[0] ?? [];
}

/**
 * Watches the main thread while `work` runs. `categories` widen the trace (the
 * default, "toplevel", costs the page next to nothing); `keep` receives the trace,
 * `profile` a CPU profile of the same time.
 */
export async function watchMainThread<T>(
  page: Page,
  work: () => Promise<T>,
  options: { categories?: string; keep?: (events: unknown[]) => void; profile?: (profile: unknown) => void } = {},
): Promise<{ result: T; figures: MainThreadFigures }> {
  await page.evaluate(() => {
    const w = window as unknown as { __longest: number; __over50: number; __observer?: PerformanceObserver };
    w.__longest = 0;
    w.__over50 = 0;
    w.__observer?.disconnect();
    w.__observer = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) {
        w.__longest = Math.max(w.__longest, e.duration);
        if (e.duration > 50) w.__over50++;
      }
    });
    w.__observer.observe({ type: "longtask", buffered: false });
  });
  const tracing = await page.context().newCDPSession(page);
  const traced: TraceEvent[] = [];
  tracing.on("Tracing.dataCollected", (d) => void traced.push(...(d.value as unknown as TraceEvent[])));
  await tracing.send("Tracing.start", { categories: options.categories ?? "toplevel", transferMode: "ReportEvents" });
  if (options.profile) {
    await tracing.send("Profiler.enable");
    await tracing.send("Profiler.start");
  }
  let result: T;
  try {
    result = await work();
  } finally {
    if (options.profile) options.profile((await tracing.send("Profiler.stop")).profile);
    const complete = new Promise((done) => tracing.once("Tracing.tracingComplete", done));
    await tracing.send("Tracing.end");
    await complete;
    await tracing.detach();
  }
  options.keep?.(traced);
  const observed = await page.evaluate(() => {
    const w = window as unknown as { __longest: number; __over50: number; __observer?: PerformanceObserver };
    w.__observer?.disconnect();
    return { longest: w.__longest, over50: w.__over50 };
  });
  const cpu = mainThreadCpu(traced);
  return {
    result,
    figures: { ...observed, cpuLongest: Math.max(0, ...cpu), cpuOver50: cpu.filter((t) => t > 50).length, cpuTotal: cpu.reduce((a, b) => a + b, 0) },
  };
}

/** "95 ms (2 over 50 ms); CPU 24.0 ms (0 over 50 ms), 4,055 ms in all" */
export function describeMainThread(f: MainThreadFigures): string {
  return `${f.longest.toFixed(0)} ms (${f.over50} over 50 ms); in CPU time ${f.cpuLongest.toFixed(1)} ms (${f.cpuOver50} over 50 ms), ${f.cpuTotal.toFixed(0)} ms in all`;
}
