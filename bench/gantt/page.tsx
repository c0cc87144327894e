// Runs inside Chromium: mounts the Gantt chart as the view does, on 200 rows
// with 300 arrows and on 2,000 rows with 3,000 arrows, and times the first
// paint and each frame of a steady scroll.
import "../../web/src/tasks/views/timeline/timeline.css";
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import { task } from "../../web/src/tasks/testTasks.js";
import type { Task } from "../../web/src/tasks/types.js";
import { mondayOf } from "../../web/src/tasks/views/timeline/days.js";
import { GanttChart, type GanttActions } from "../../web/src/tasks/views/timeline/GanttChart.js";
import { ganttRows } from "../../web/src/tasks/views/timeline/ganttLayout.js";

const DAY = 86_400_000;
const range = mondayOf(Date.now());
const host = document.getElementById("root")!;
const actions: GanttActions = { open: () => {}, update: async () => {}, toast: () => {}, reveal: () => {} };

/** `rows` tasks over the two weeks; each waits for the one before, and every second one for one further back too. */
function plan(rows: number, arrows: number): Task[] {
  const tasks: Task[] = [];
  for (let i = 0; i < rows; i++) {
    const start = range.getTime() + Math.floor((i * 12) / rows) * DAY + 9 * 3_600_000 + i * 1000;
    tasks.push(task(i + 1, {
      id: `t-${i}`,
      title: `Step ${i + 1} of the plan`,
      start_at: new Date(start).toISOString(),
      due_at: new Date(start + (i % 4) * DAY + 8 * 3_600_000).toISOString(),
      stage_id: i % 7 === 6 ? "s-done" : "s-todo",
      depends_on: i > 0 ? [`t-${i - 1}`] : [],
    }));
  }
  // The links beyond one per row reach 2 to 30 rows back, so arrows cross many rows.
  for (let n = rows - 1, i = 2; n < arrows; i = (i % (rows - 1)) + 1) {
    const back = 2 + ((i * 7) % 29);
    if (i - back < 0) continue;
    tasks[i]!.depends_on.push(`t-${i - back}`);
    n++;
  }
  return ganttRows(tasks);
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}
const quantile = (values: number[], q: number) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * q))]!;
const painted = () => new Promise<void>((r) => requestAnimationFrame(() => setTimeout(r, 0)));

function mount(rows: Task[]) {
  const byId = new Map(rows.map((t) => [t.id, t]));
  const root = createRoot(host);
  flushSync(() =>
    root.render(
      <GanttChart rows={rows} all={rows} isDone={(t) => t.stage_id === "s-done"} find={(id) => byId.get(id) ?? null}
        range={range} days={14} now={Date.now()} wide actions={actions} />,
    ),
  );
  return root;
}

async function renderTimes(rows: Task[], runs: number): Promise<number> {
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const started = performance.now();
    const root = mount(rows);
    await painted();
    times.push(performance.now() - started);
    root.unmount();
    await painted();
  }
  return median(times);
}

/** Scrolls three rows a frame through the chart; each step's time to paint, and what was drawn. */
async function scrollFrames(rows: Task[], frames: number) {
  const root = mount(rows);
  await painted();
  const scroller = host.querySelector<HTMLElement>(".gantt-scroll")!;
  const steps: number[] = [];
  let drawnRows = 0;
  let drawnArrows = 0;
  for (let i = 0; i < frames; i++) {
    const started = performance.now();
    scroller.scrollTop = (i * 138) % Math.max(1, scroller.scrollHeight - scroller.clientHeight);
    await painted();
    steps.push(performance.now() - started);
    drawnRows = Math.max(drawnRows, host.querySelectorAll(".gantt-row").length);
    drawnArrows = Math.max(drawnArrows, host.querySelectorAll(".gantt-arrow").length);
  }
  root.unmount();
  return { median: median(steps), p95: quantile(steps, 0.95), max: Math.max(...steps), drawnRows, drawnArrows };
}

async function run(runs: number) {
  const small = plan(200, 300);
  const large = plan(2000, 3000);
  const links = (rows: Task[]) => rows.reduce((n, t) => n + t.depends_on.length, 0);
  // One untimed pass warms the code.
  await renderTimes(small, 1);
  await scrollFrames(small, 10);
  return {
    rows: [small.length, large.length],
    links: [links(small), links(large)],
    render: [await renderTimes(small, runs), await renderTimes(large, runs)],
    scroll: [await scrollFrames(small, 120), await scrollFrames(large, 120)],
  };
}

Object.assign(window, { ganttBench: run });
document.title = "ready";
