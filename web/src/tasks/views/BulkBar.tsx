// One change over many chosen tasks, one task after another; a change of the
// person, workspace, scope or choice abandons the batch.
import { useEffect, useRef, useState } from "react";
import { useToast } from "../../app/ui/index.js";
import { useTasks, type TasksValue } from "../provider/TasksProvider.js";
import type { Task } from "../types.js";

type Step = (task: Task, tasks: TasksValue) => Promise<unknown> | "skip";

/** The due time at the task's own time of day, else 17:00 local, on the picked day. */
export function datedAt(day: string, task: Task): string {
  const [y, m, d] = day.split("-").map(Number) as [number, number, number];
  const old = task.due_at ? new Date(task.due_at) : null;
  return new Date(y, m - 1, d, old ? old.getHours() : 17, old ? old.getMinutes() : 0).toISOString();
}

export function batchToast(verb: string, done: number, chosen: number): string {
  const failed = chosen - done;
  if (failed === 0) return `${verb} ${done} ${done === 1 ? "task" : "tasks"}.`;
  return `${verb} ${done} of ${chosen}. ${failed} could not be changed. Only those tasks remain selected for retry.`;
}

export interface BulkBarProps {
  chosen: Set<string>;
  setChosen(next: Set<string>): void;
  /** The person, workspace and scope the choice belongs to. */
  identity: string;
  allShown(): void;
}

export function BulkBar({ chosen, setChosen, identity, allShown }: BulkBarProps) {
  const tasks = useTasks();
  const toast = useToast();
  const [running, setRunning] = useState(false);
  const batch = useRef(0);
  const key = identity + "|" + [...chosen].sort().join(",");
  const latestKey = useRef(key);
  latestKey.current = key;
  useEffect(() => () => void batch.current++, []);

  const run = async (verb: string, step: Step) => {
    if (running) return;
    const mine = ++batch.current;
    const startedFor = latestKey.current;
    setRunning(true);
    const ids = [...chosen];
    const failed = new Set<string>();
    let done = 0;
    for (const id of ids) {
      if (batch.current !== mine || latestKey.current !== startedFor) return;
      const task = tasks.find(id);
      if (!task) {
        failed.add(id);
        continue;
      }
      try {
        const result = step(task, tasks);
        if (result !== "skip") await result;
        done++;
      } catch {
        failed.add(id);
      }
    }
    // Stopped silently when the list it began in was left.
    if (batch.current !== mine || latestKey.current !== startedFor) return;
    setRunning(false);
    toast(batchToast(verb, done, ids.length));
    setChosen(failed);
  };

  const { data } = tasks;
  const select = (label: string, options: [string, string][], act: (value: string) => void) => (
    <select aria-label={label} value="" disabled={running} onChange={(e) => e.target.value && act(e.target.value)}>
      <option value="">{label}</option>
      {options.map(([v, text]) => (
        <option key={v} value={v}>
          {text}
        </option>
      ))}
    </select>
  );

  return (
    <div className="toolbar bulk-bar gap-2 rounded-lg pad-2-3 bg-vor-tint" role="region" aria-label="Change the chosen tasks">
      <strong>{chosen.size + " chosen"}</strong>
      <button type="button" className="task-link hover-fill disabled-dim text-vor font-inherit inline-row gap-1-5 pointer bg-surface border-control rounded-md ink text-14 text-left" disabled={running} onClick={allShown}>
        All shown
      </button>
      {select("Who…", [["nobody", "Nobody yet"], ...data.people.map((p): [string, string] => [p.user_id, p.name])], (who) =>
        void run("Gave out", (t, x) => x.update(t.id, { assignee_id: who === "nobody" ? null : who })),
      )}
      {select("Stage…", data.stages.map((s): [string, string] => [s.id, s.name]), (stage) => void run("Moved", (t, x) => x.move(t.id, stage, null)))}
      <label className="bulk-date inline-row gap-1-5 text-13">
        <span>Due</span>
        <input type="date" disabled={running} onChange={(e) => e.target.value && void run("Dated", (t, x) => x.update(t.id, { due_at: datedAt(e.target.value, t) }))} />
      </label>
      {select("Priority…", [["high", "High"], ["normal", "Normal"], ["low", "Low"]], (pri) => void run("Changed", (t, x) => x.update(t.id, { priority: pri })))}
      {data.labels.length > 0
        ? select("Add label…", data.labels.map((l): [string, string] => [l.id, l.name]), (label) =>
            void run("Labelled", (t, x) => ((t.labels ?? []).includes(label) ? "skip" : x.update(t.id, { labels: [...(t.labels ?? []), label] }))),
          )
        : null}
      <button type="button" className="task-link hover-fill disabled-dim text-vor font-inherit inline-row gap-1-5 pointer bg-surface border-control rounded-md ink text-14 text-left" disabled={running} onClick={() => void run("Archived", (t, x) => x.archive(t.id))}>
        Archive
      </button>
      <button type="button" className="task-link hover-fill disabled-dim text-vor font-inherit inline-row gap-1-5 pointer bg-surface border-control rounded-md ink text-14 text-left" disabled={running} onClick={() => setChosen(new Set())}>
        Choose none
      </button>
    </div>
  );
}
