// Two weeks, one chip per task on its due day, dragged or arrowed to another
// day. Rows are drawn only while in view.
import "./timeline.css";
import { useVirtualizer } from "@tanstack/react-virtual";
import { useLayoutEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { formatTime } from "../../../app/format/index.js";
import { useToast } from "../../../app/ui/index.js";
import { isLate } from "../../filters.js";
import { useTasks } from "../../provider/TasksProvider.js";
import type { Task } from "../../types.js";
import { assigneeName, TaskAssigneeAvatar } from "../TaskChips.js";
import { useWide } from "../useWide.js";
import { addDays, counted, dayOffset, mondayOf, rangeLabel, shortDate, shortWeekday } from "./days.js";
import { TIMELINE_DAYS, timelinePatch, timelineRows } from "./dated.js";
import { DayHeads, DayShades, RangeBar } from "./RangeBar.js";

export const DATE_FAILED = "That date couldn't be changed.";
const ROW = 40;
const DRAG_PX = 5;

/** Saves a move by whole days, telling the person when it fails. */
export function useDateMove() {
  const { update } = useTasks();
  const toast = useToast();
  return (task: Task, patch: Partial<Task> | null) => {
    if (patch) void update(task.id, patch).catch((error: unknown) => toast(error instanceof Error && error.message ? error.message : DATE_FAILED));
  };
}

export function TimelineView() {
  const { data, doneStages, edit } = useTasks();
  const wide = useWide();
  const [range, setRange] = useState(() => mondayOf(Date.now()));
  const { shown, elsewhere } = useMemo(() => timelineRows(data.tasks, range), [data.tasks, range]);
  const undated = data.tasks.filter((t) => !t.due_at && !doneStages.has(t.stage_id));
  const other = counted(elsewhere, "dated task is", "dated tasks are") + " on other days.";
  return (
    <section className="dated stack gap-2 min-w-0 timeline" aria-label="Timeline">
      <RangeBar label={rangeLabel(range, TIMELINE_DAYS)} back={() => setRange(addDays(range, -TIMELINE_DAYS))} forth={() => setRange(addDays(range, TIMELINE_DAYS))} today={() => setRange(mondayOf(Date.now()))} />
      {wide ? (
        <>
          <p className="task-quiet text-13">Each task sits on the day it is due. Drag one sideways to change its date.</p>
          <TimelineGrid rows={shown} range={range} />
          {shown.length === 0 ? <p className="empty-state tasks-empty quiet">Nothing is due in these two weeks.</p> : null}
          {elsewhere > 0 ? <p className="task-quiet text-13">{other}</p> : null}
        </>
      ) : (
        <>
          <p className="task-quiet text-13">Days run down the screen. Tap a task to change it.</p>
          <TimelineDays rows={shown} range={range} />
          {elsewhere > 0 ? <p className="task-quiet text-13">{other + " Use Earlier and Later."}</p> : null}
        </>
      )}
      {undated.length > 0 ? (
        <div className="toolbar">
          <span className="task-quiet text-13">No date yet:</span>
          {undated.map((t) => (
            <button key={t.id} type="button" className="task-link hover-fill disabled-dim text-vor font-inherit inline-row gap-1-5 pointer bg-surface border-control rounded-md ink text-14 text-left" onClick={() => edit(t.id)}>
              {t.title}
            </button>
          ))}
        </div>
      ) : null}
    </section>
  );
}

function TimelineGrid({ rows, range }: { rows: { task: Task; day: number }[]; range: Date }) {
  const scroller = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => setWidth(el.clientWidth);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  const dayWidth = width > 0 ? width / TIMELINE_DAYS : 60;
  const today = dayOffset(Date.now(), range);
  const virtual = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW,
    overscan: 8,
    getItemKey: (i) => rows[i]!.task.id,
  });
  return (
    <div className="tile clip">
      <div className="timeline-heads grid border-bottom-line" style={{ gridTemplateColumns: `repeat(${TIMELINE_DAYS}, 1fr)` }}>
        <DayHeads range={range} days={TIMELINE_DAYS} today={today} />
      </div>
      <div className="timeline-scroll relative" ref={scroller} style={{ backgroundSize: `${dayWidth}px 100%` }}>
        <div className="timeline-rows relative" style={{ height: Math.max(virtual.getTotalSize(), ROW) }}>
          <DayShades range={range} days={TIMELINE_DAYS} today={today} dayWidth={dayWidth} />
          {virtual.getVirtualItems().map((item) => {
            const { task, day } = rows[item.index]!;
            return (
              <div key={item.key} className="absolute left-0 right-0" style={{ top: item.start, height: ROW }}>
                <TimelineChip task={task} day={day} dayWidth={dayWidth} />
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}

function TimelineChip({ task, day, dayWidth }: { task: Task; day: number; dayWidth: number }) {
  const { doneStages, edit } = useTasks();
  const moveBy = useDateMove();
  const [drag, setDrag] = useState<{ x0: number; dx: number; moved: boolean } | null>(null);
  const done = doneStages.has(task.stage_id);
  const late = isLate(task, doneStages, Date.now());
  const step = drag?.moved ? Math.round(drag.dx / dayWidth) * dayWidth : 0;
  const down = (e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    setDrag({ x0: e.clientX, dx: 0, moved: false });
  };
  const move = (e: ReactPointerEvent) => {
    if (!drag) return;
    const dx = e.clientX - drag.x0;
    setDrag({ ...drag, dx, moved: drag.moved || Math.abs(dx) > DRAG_PX });
  };
  const up = () => {
    if (!drag) return;
    setDrag(null);
    if (!drag.moved) return edit(task.id);
    moveBy(task, timelinePatch(task, Math.round(drag.dx / dayWidth)));
  };
  return (
    <button
      type="button"
      className={"timeline-chip font-inherit inline-row gap-1-5 absolute rounded-pill bg-vor-tint ink text-13 nowrap" + (late ? " is-late" : "") + (done ? " is-done" : "") + (drag?.moved ? " is-dragging" : "")}
      style={{ left: day * dayWidth + 2, maxWidth: Math.max(dayWidth * 3, 140), transform: step ? `translateX(${step}px)` : undefined }}
      onPointerDown={down}
      onPointerMove={move}
      onPointerUp={up}
      onPointerCancel={() => setDrag(null)}
      onClick={(e) => e.preventDefault()}
      onKeyDown={(e) => {
        if (e.key === "ArrowLeft" || e.key === "ArrowRight") {
          e.preventDefault();
          moveBy(task, timelinePatch(task, e.key === "ArrowLeft" ? -1 : 1));
        } else if (e.key === "Enter") {
          e.preventDefault();
          edit(task.id);
        }
      }}
    >
      <TaskAssigneeAvatar id={task.assignee_id} size={20} decorative />
      <span className="timeline-chip-title clip">{task.title}</span>
      {/* Named by its title as shown, then when it is due and how to move it. */}
      <span className="visually-hidden">{", due " + shortDate(task.due_at!) + ". Arrow keys change the day."}</span>
    </button>
  );
}

/** Narrow screens: one block per day, its tasks listed. */
function TimelineDays({ rows, range }: { rows: { task: Task; day: number }[]; range: Date }) {
  const { edit, person, doneStages } = useTasks();
  const today = dayOffset(Date.now(), range);
  return (
    <div className="stack gap-2">
      {Array.from({ length: TIMELINE_DAYS }, (_, day) => {
        const date = addDays(range, day);
        const tasks = rows.filter((r) => r.day === day);
        return (
          <div key={day} className={"tile timeline-day pad-2-3" + (day === today ? " is-today" : "")} aria-current={day === today ? "date" : undefined}>
            <h4 className="quiet">
              {shortWeekday(date)} <b>{date.getDate()}</b>
            </h4>
            {tasks.map(({ task }) => (
              <button key={task.id} type="button" className={"timeline-day-task plain-button row gap-2 full-width ink text-14 text-left" + (doneStages.has(task.stage_id) ? " is-done" : "")} onClick={() => edit(task.id)}>
                <TaskAssigneeAvatar id={task.assignee_id} size={20} />
                <span className="timeline-chip-title clip">{task.title}</span>
                <span className="task-quiet text-13">{assigneeName(person(task.assignee_id)?.name)}</span>
                <span className="task-quiet text-13">{formatTime(task.due_at!)}</span>
              </button>
            ))}
          </div>
        );
      })}
    </div>
  );
}
