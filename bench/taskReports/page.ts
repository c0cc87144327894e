// Runs inside Chromium: the report of a workspace of 200 people, its figures
// computed from their tasks, then its pages drawn and encoded as the export
// makes them (PDF, and a ZIP of PNG pages), without the download itself.
import { taskReportFile } from "../../web/src/tasks/reports/exportTaskReport.js";
import { taskReport } from "../../web/src/tasks/reports/report.js";
import { STAGES, task } from "../../web/src/tasks/testTasks.js";
import type { TaskPerson } from "../../web/src/tasks/types.js";

const PEOPLE = 200;
const DAY = 86_400_000;
const now = Date.now();
const people: TaskPerson[] = Array.from({ length: PEOPLE }, (_, i) => ({
  user_id: `p-${i}`, name: `Person ${String(i + 1).padStart(3, "0")} of the team`, avatar_url: null, kind: "person", time_zone: "UTC",
}));
// Ten tasks each: some finished over the last ten weeks, some late, some due ahead.
const tasks = Array.from({ length: PEOPLE * 10 }, (_, i) => {
  // Each person's tenth, third and seventh tasks are finished, so all 200 have open work.
  const done = [0, 3, 7].includes(Math.floor(i / PEOPLE));
  const made = now - ((i * 37) % 70) * DAY;
  return task(i + 1, {
    assignee_id: i % 41 === 0 ? null : `p-${i % PEOPLE}`,
    stage_id: done ? "s-done" : i % 3 ? "s-todo" : "s-doing",
    created_at: new Date(made).toISOString(),
    completed_at: done ? new Date(Math.min(now, made + ((i % 9) + 1) * DAY)).toISOString() : null,
    due_at: i % 5 === 0 ? new Date(now + ((i % 20) - 8) * DAY).toISOString() : null,
  });
});
const list = { stages: STAGES, people, sub_projects: [] };

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

function figures(runs: number) {
  const times: number[] = [];
  let rows = 0;
  for (let i = 0; i < runs; i++) {
    const started = performance.now();
    rows = taskReport({ tasks, list, scope: "all", me: { id: "p-0", name: "Person 001" }, now }).people.length;
    times.push(performance.now() - started);
  }
  return { ms: median(times), rows, tasks: tasks.length };
}

const report = taskReport({ tasks, list, scope: "all", me: { id: "p-0", name: "Person 001" }, now });

async function exportOnce(kind: "png" | "pdf") {
  const started = performance.now();
  const file = await taskReportFile(report, kind);
  return { ms: performance.now() - started, bytes: file.blob.size, name: file.name, pages: Math.ceil((report.people.length - 12) / 22) + 1 };
}

Object.assign(window, { reportBench: { figures, exportOnce } });
document.title = "ready";
