// The Gantt view: the range controls, the chart of dated tasks, what falls
// outside the range, the legend and the counts.
import "./timeline.css";
import { useMemo, useState } from "react";
import { useToast } from "../../../app/ui/index.js";
import { useTasks } from "../../provider/TasksProvider.js";
import type { Task } from "../../types.js";
import { useWide } from "../useWide.js";
import { addDays, counted, mondayOf, rangeLabel } from "./days.js";
import { GanttChart, type GanttActions } from "./GanttChart.js";
import { ganttRows, outside, spanOf } from "./ganttLayout.js";
import { RangeBar } from "./RangeBar.js";

const RANGES = [{ days: 14, label: "2 weeks" }, { days: 30, label: "Month" }] as const;

export function GanttView() {
  const { data, doneStages, find, everything, edit, update } = useTasks();
  const toast = useToast();
  const wide = useWide();
  const [days, setDays] = useState<number>(14);
  const [range, setRange] = useState(() => mondayOf(Date.now()));
  const now = Date.now();
  const rows = useMemo(() => ganttRows(data.tasks), [data.tasks]);
  const undated = data.tasks.length - rows.length;
  const away = useMemo(() => rows.filter((t) => outside(spanOf(t, range), days)).length, [rows, range, days]);
  const actions = useMemo<GanttActions>(
    () => ({ open: (id) => edit(id), update, toast, reveal: (date) => setRange(mondayOf(date)) }),
    [edit, update, toast],
  );
  const isDone = (t: Task) => doneStages.has(t.stage_id);

  return (
    <section className="dated stack gap-2 min-w-0 gantt" aria-label="Gantt chart">
      <RangeBar label={rangeLabel(range, days)} back={() => setRange(addDays(range, -days))} forth={() => setRange(addDays(range, days))} today={() => setRange(mondayOf(Date.now()))}>
        <div className="inline-flex clip border-control rounded-md push-end" role="group" aria-label="Range">
          {RANGES.map((r) => (
            <button key={r.days} type="button" className="dated-choice-item font-inherit pointer bg-surface ink text-13" aria-pressed={days === r.days} onClick={() => setDays(r.days)}>
              {r.label}
            </button>
          ))}
        </div>
      </RangeBar>
      {rows.length === 0 ? (
        <p className="empty-state tasks-empty quiet">Give tasks a due date to see them here.</p>
      ) : (
        <>
          {away > 0 ? (
            <p className="task-quiet text-13">
              {counted(away, "scheduled task falls", "scheduled tasks fall") + " outside this range. Their dates are shown below; select a date to reveal the original schedule."}
            </p>
          ) : null}
          <GanttChart rows={rows} all={everything} isDone={isDone} find={find} range={range} days={days} now={now} wide={wide} actions={actions} />
          {wide ? (
            <div className="gantt-legend flex wrap gap-4 quiet text-12" role="group" aria-label="Legend">
              <span className="inline-row gap-1-5"><i className="gantt-key is-task" />A task</span>
              <span className="inline-row gap-1-5"><i className="gantt-key is-done" />Done</span>
              <span className="inline-row gap-1-5"><i className="gantt-key is-late" />Running late</span>
              <span className="inline-row gap-1-5"><i className="gantt-key is-first" />Has to finish first</span>
            </div>
          ) : null}
        </>
      )}
      {wide ? (
        <p className="task-quiet text-13">
          Drag a bar to move it and its ends to change its dates. Drag from the dot at a bar's end onto another bar to say it has to finish first.
          {undated > 0 ? " " + counted(undated, "task has", "tasks have") + " no date yet and " + (undated === 1 ? "is" : "are") + " not shown." : ""}
        </p>
      ) : (
        <p className="task-quiet text-13">
          Tap a task to change its dates and what it waits on.
          {undated > 0 ? " " + undated + " without dates are not shown." : ""}
        </p>
      )}
    </section>
  );
}
