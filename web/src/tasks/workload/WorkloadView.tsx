// People against the next fourteen days: open work per cell, overloaded days in
// the warning colour, and tasks dragged to another person or day.
import "./workload.css";
import { useVirtualizer } from "@tanstack/react-virtual";
import { type DragEvent, useMemo, useRef, useState } from "react";
import { useToast } from "../../app/ui/index.js";
import { formatMinutes } from "../detail/duration.js";
import { taskRef } from "../filters.js";
import { useTasks } from "../provider/TasksProvider.js";
import type { Task } from "../types.js";
import {
  canDropOn, cellKey, cellLabel, cellParts, dayKey, isOverloaded, MOVE_FAILED, planWorkloadMove, WORKLOAD_INTRO,
  workloadCells, workloadDays, workloadRows, type Column, type WorkloadRow,
} from "./workload.js";

const DRAG_TYPE = "application/x-vorpin-task";
const ROW_HEIGHT = 52;

function startDrag(e: DragEvent, id: string) {
  e.dataTransfer.setData(DRAG_TYPE, id);
  e.dataTransfer.setData("text/plain", id);
  e.dataTransfer.effectAllowed = "move";
}

const dragged = (e: DragEvent) => e.dataTransfer.getData(DRAG_TYPE) || e.dataTransfer.getData("text/plain");

export function WorkloadView() {
  const { data, me, edit, update, doneStages, find } = useTasks();
  const toast = useToast();
  const [selected, setSelected] = useState<string | null>(null);
  const [over, setOver] = useState<string | null>(null);
  // Today's columns are fixed while the view is open; a reload of the list moves them on.
  const days = useMemo(() => workloadDays(Date.now()), [data]);
  const open = useMemo(() => data.tasks.filter((t) => !doneStages.has(t.stage_id)), [data, doneStages]);
  const rows = useMemo(() => workloadRows(data.people, me.id, open), [data.people, me.id, open]);
  const cells = useMemo(() => workloadCells(open, data.people, days), [open, data.people, days]);
  const columns: Column[] = useMemo(() => ["late", ...days.map(dayKey), "none"], [days]);
  const scroller = useRef<HTMLDivElement>(null);
  const virtual = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: 6,
    getItemKey: (i) => rows[i]!.who,
  });

  const drop = (id: string, row: WorkloadRow, when: Column) => {
    const task = find(id);
    if (!task) return;
    const move = planWorkloadMove(task, row, when, days);
    if (!move) return;
    update(task.id, move.patch).then(
      () => toast(taskRef(task) + move.said),
      (error: unknown) => toast(error instanceof Error && error.message ? error.message : MOVE_FAILED),
    );
  };

  const chosen = selected ? cells.get(selected) ?? [] : [];
  const chosenRow = selected ? rows.find((r) => selected.startsWith(r.who + "|")) : undefined;
  return (
    <section className="workload stack gap-3 min-w-0" aria-label="Workload">
      <p className="workload-intro flush quiet text-14">{WORKLOAD_INTRO}</p>
      <div className="tile workload-scroll rounded-lg scroll" ref={scroller} role="grid" aria-label="Open tasks by person and day" aria-rowcount={rows.length + 1}>
        <div className="workload-row grid border-bottom-line workload-head bg-surface top-0 quiet text-12 semibold" role="row" aria-rowindex={1}>
          <span role="columnheader" className="truncate workload-who row bg-surface pad-x-3 left-0">Who</span>
          <span role="columnheader">Late</span>
          {days.map((d) => {
            const weekend = d.getDay() === 0 || d.getDay() === 6;
            return (
              <span key={dayKey(d)} role="columnheader" className={weekend ? "workload-day is-weekend" : "workload-day"}
                aria-label={d.toLocaleDateString(undefined, { weekday: "long", day: "numeric", month: "long" })}>
                <small>{d.toLocaleDateString(undefined, { weekday: "narrow" })}</small>
                {d.getDate()}
              </span>
            );
          })}
          <span role="columnheader">No date</span>
        </div>
        <div className="workload-body relative" style={{ height: virtual.getTotalSize() }}>
          {virtual.getVirtualItems().map((item) => {
            const row = rows[item.index]!;
            return (
              <div key={item.key} className="workload-row grid border-bottom-line" role="row" aria-rowindex={item.index + 2} style={{ transform: `translateY(${item.start}px)` }}>
                <span role="rowheader" className="truncate workload-who row bg-surface pad-x-3 left-0" title={row.name}>{row.name}</span>
                {columns.map((when) => {
                  const key = cellKey(row.who, when);
                  const tasks = cells.get(key) ?? [];
                  const heavy = row.kind !== "unlisted" && isOverloaded(tasks);
                  const target = canDropOn(row, when);
                  const weekend = when !== "late" && when !== "none" && [0, 6].includes(days.find((d) => dayKey(d) === when)!.getDay());
                  const classes = ["workload-cell hover-fill font-inherit stack items-center justify-center grow min-w-0 pointer rounded-md ink text-13"];
                  if (when === "late" && tasks.length) classes.push("is-late");
                  if (heavy) classes.push("is-heavy");
                  if (weekend) classes.push("is-weekend");
                  if (selected === key) classes.push("is-selected");
                  if (over === key) classes.push("is-over");
                  return (
                    <span key={when} role="gridcell" className="workload-slot flex"
                      onDragOver={target ? (e) => { e.preventDefault(); e.dataTransfer.dropEffect = "move"; setOver(key); } : undefined}
                      onDragLeave={() => setOver((o) => (o === key ? null : o))}
                      onDrop={target ? (e) => { e.preventDefault(); setOver(null); drop(dragged(e), row, when); } : undefined}>
                      <button type="button" className={classes.join(" ") + " relative"} aria-label={tasks.length ? undefined : cellLabel(row, tasks)} aria-pressed={selected === key}
                        draggable={tasks.length === 1} onDragStart={tasks.length === 1 ? (e) => startDrag(e, tasks[0]!.id) : undefined}
                        onClick={() => setSelected(selected === key ? null : key)}>
                        {/* A cell with tasks is named by what it shows, with the words around it for a screen reader. */}
                        {tasks.length ? cellParts(row, tasks).map((p, i) => {
                          if (!p.shown) return <span key={i} className="visually-hidden">{p.text}</span>;
                          return i === 1 ? <strong key={i}>{p.text}</strong> : <small key={i}>{p.text}</small>;
                        }) : null}
                      </button>
                    </span>
                  );
                })}
              </div>
            );
          })}
        </div>
      </div>
      {selected && chosenRow ? <ThoseTasks tasks={chosen} label={cellLabel(chosenRow, chosen)} edit={edit} /> : null}
    </section>
  );
}

const TASK_ROW = 40;

function ThoseTasks({ tasks, label, edit }: { tasks: Task[]; label: string; edit(id: string): void }) {
  const scroller = useRef<HTMLDivElement>(null);
  const virtual = useVirtualizer({
    count: tasks.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => TASK_ROW,
    overscan: 6,
    getItemKey: (i) => tasks[i]!.id,
  });
  return (
    <section className="tile workload-tasks rounded-lg pad-3-4" aria-label="Those tasks">
      <h3 className="flush text-15">Those tasks</h3>
      <p className="task-quiet text-13">{label}</p>
      {tasks.length === 0 ? <p className="task-quiet text-13">Nothing here.</p> : (
        <div className="workload-task-list scroll" ref={scroller} style={{ height: Math.min(tasks.length, 7) * TASK_ROW }}>
          <ul className="bare-list relative" style={{ height: virtual.getTotalSize() }}>
            {virtual.getVirtualItems().map((item) => {
              const t = tasks[item.index]!;
              return (
                <li className="full-width absolute" key={item.key} style={{ transform: `translateY(${item.start}px)` }}>
                  <button type="button" className="workload-task font-inherit row gap-2 full-width bg-subtle border-line rounded-md ink text-14 text-left" draggable onDragStart={(e) => startDrag(e, t.id)} onClick={() => edit(t.id)}>
                    <span className="task-ref hover-underline">{taskRef(t)}</span>
                    <span className="truncate grow">{t.title}</span>
                    {t.estimate_minutes ? <span className="task-quiet text-13">{formatMinutes(t.estimate_minutes)}</span> : null}
                  </button>
                </li>
              );
            })}
          </ul>
        </div>
      )}
      <p className="task-quiet text-13">Drag a task onto another person or day to move it, or open it to change it.</p>
    </section>
  );
}
