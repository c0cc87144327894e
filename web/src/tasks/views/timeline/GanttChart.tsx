// The Gantt chart's rows, bars and arrows. Only the rows in view, and the
// arrows that cross them, are drawn; dates change when the service answers.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useLayoutEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { taskRef } from "../../filters.js";
import type { Task } from "../../types.js";
import { addDays, dayOffset, daysText, shortDate } from "./days.js";
import {
  BAR_HEIGHT, BAR_INSET, BAR_TOP, barDays, dragged, HANDLE_WIDTH, dragPatch, ganttArrows, outside, planLink, ROW_HEIGHT, spanOf, startsTooEarly,
  type DragKind, type Span,
} from "./ganttLayout.js";
import { DayHeads, DayShades } from "./RangeBar.js";

export const SAVE_FAILED = "That change couldn't be saved.";
export const LINK_FAILED = "Those couldn't be linked.";
const HEAD = 40;
const DRAG_PX = 4;

export interface GanttActions {
  open(id: string): void;
  update(id: string, patch: Partial<Task>): Promise<unknown>;
  toast(text: string): void;
  /** Moves the range to show a date. */
  reveal(date: string): void;
}

export interface GanttChartProps {
  rows: Task[];
  /** Every task of the scope: what links are checked against. */
  all: readonly Task[];
  isDone(t: Task): boolean;
  find(id: string): Task | null;
  range: Date;
  days: number;
  now: number;
  /** Wide screens drag and link; narrow ones open the task. */
  wide: boolean;
  actions: GanttActions;
}

interface Drag {
  id: string;
  kind: DragKind;
  x0: number;
  d: number;
  moved: boolean;
}

interface Linking {
  id: string;
  x0: number;
  y0: number;
  x: number;
  y: number;
}

const message = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

export function GanttChart({ rows, all, isDone, find, range, days, now, wide, actions }: GanttChartProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const nameWidth = wide ? 240 : 120;
  const [measured, setMeasured] = useState(0);
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => setMeasured(el.clientWidth);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  const width = measured > 0 ? Math.max(wide ? 640 : 160, measured - nameWidth) : 800;
  const dayWidth = width / days;
  const today = dayOffset(now, range);
  const late = (t: Task) => !isDone(t) && dayOffset(t.due_at!, now) < 0;

  const spans = useMemo(() => rows.map((t) => spanOf(t, range)), [rows, range]);
  const arrows = useMemo(() => ganttArrows(rows, spans, days, width, late), [rows, spans, days, width]); // eslint-disable-line react-hooks/exhaustive-deps

  const virtual = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: 6,
    scrollMargin: HEAD,
    getItemKey: (i) => rows[i]!.id,
  });
  const items = virtual.getVirtualItems();
  const first = items[0]?.index ?? 0;
  const last = items[items.length - 1]?.index ?? -1;
  const shownArrows = arrows.filter((a) => a.bottom >= first && a.top <= last);
  const windowTop = first * ROW_HEIGHT;
  const windowHeight = Math.max(1, (last - first + 1) * ROW_HEIGHT);

  const [drag, setDrag] = useState<Drag | null>(null);
  const [link, setLink] = useState<Linking | null>(null);

  const startDrag = (e: ReactPointerEvent, id: string, kind: DragKind) => {
    if (!wide || e.button !== 0) return;
    e.stopPropagation();
    e.currentTarget.setPointerCapture?.(e.pointerId);
    setDrag({ id, kind, x0: e.clientX, d: 0, moved: false });
  };
  const moveDrag = (e: ReactPointerEvent) => {
    if (!drag) return;
    const dx = e.clientX - drag.x0;
    const moved = drag.moved || Math.abs(dx) > DRAG_PX;
    const d = moved ? Math.round(dx / dayWidth) : 0;
    if (moved !== drag.moved || d !== drag.d) setDrag({ ...drag, moved, d });
  };
  const save = (task: Task, before: Span, after: Span) => {
    const patch = dragPatch(task, range, before, after);
    if (patch) void actions.update(task.id, patch).catch((error: unknown) => actions.toast(message(error, SAVE_FAILED)));
  };
  const endDrag = (task: Task, span: Span) => {
    if (!drag) return;
    setDrag(null);
    if (drag.moved) save(task, span, dragged(drag.kind, span, drag.d));
    else if (drag.kind === "move") actions.open(task.id);
  };
  const stepKey = (e: React.KeyboardEvent, task: Task, span: Span, kind: DragKind) => {
    const d = e.key === "ArrowLeft" ? -1 : e.key === "ArrowRight" ? 1 : 0;
    if (d === 0) return;
    e.preventDefault();
    save(task, span, dragged(kind, span, d));
  };

  const point = (e: { clientX: number; clientY: number }) => {
    const box = body.current!.getBoundingClientRect();
    return { x: e.clientX - box.left - nameWidth, y: e.clientY - box.top };
  };
  const startLink = (e: ReactPointerEvent, id: string) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const p = point(e);
    setLink({ id, x0: p.x, y0: p.y, x: p.x, y: p.y });
  };
  const endLink = (e: ReactPointerEvent) => {
    if (!link) return;
    setLink(null);
    const over = document.elementFromPoint(e.clientX, e.clientY)?.closest<HTMLElement>("[data-gantt-row]");
    const from = find(link.id);
    const to = over ? find(over.dataset.ganttRow!) : null;
    if (!from || !to) return;
    const plan = planLink(all, from, to);
    if (plan.kind === "loop") return actions.toast(LINK_FAILED);
    if (plan.kind === "link") void actions.update(to.id, { depends_on: plan.depends_on }).catch((error: unknown) => actions.toast(message(error, LINK_FAILED)));
  };

  const x = (day: number) => day * dayWidth;
  const total = rows.length * ROW_HEIGHT;

  return (
    <div className={wide ? "tile gantt-scroll relative scroll" : "tile gantt-scroll relative scroll is-narrow"} ref={scroller}>
      <div className="relative" style={{ width: nameWidth + width }}>
        <div className="gantt-heads grid bg-surface border-bottom-line top-0" style={{ height: HEAD, gridTemplateColumns: `${nameWidth}px repeat(${days}, ${dayWidth}px)` }}>
          <div className="gantt-corner row bg-surface pad-x-3 left-0 quiet text-12 semibold">Task</div>
          <DayHeads range={range} days={days} today={today} compact={dayWidth < 40} />
        </div>
        <div className="relative" ref={body} style={{ height: total }}>
          <div className="gantt-grid absolute" style={{ left: nameWidth, width, backgroundSize: `${dayWidth}px 100%` }}>
            <DayShades range={range} days={days} today={today} dayWidth={dayWidth} />
          </div>
          {items.map((item) => {
            const task = rows[item.index]!;
            const span = spans[item.index]!;
            const shown = drag?.id === task.id && drag.moved ? dragged(drag.kind, span, drag.d) : span;
            const top = item.start - HEAD;
            const done = isDone(task);
            const isLate = late(task);
            const ahead = startsTooEarly(task, find, isDone);
            const waitsFor = task.depends_on?.map(find).find((t) => t) ?? null;
            const name = (
              <div className="gantt-name stack justify-center no-shrink min-w-0 border-box clip bg-surface pad-x-3 left-0 text-13" style={{ width: nameWidth }}>
                <span className="gantt-title truncate">
                  <span className="task-ref hover-underline">{taskRef(task)}</span> {task.title}
                </span>
                {wide && ahead ? <span className="gantt-warning text-marmalade truncate">{"Starts before " + taskRef(ahead) + " " + ahead.title + " is due"}</span> : null}
                {!wide && waitsFor ? <span className="task-quiet text-13 truncate">{"After " + taskRef(waitsFor) + " " + waitsFor.title}</span> : null}
              </div>
            );
            const lane = outside(shown, days) ? (
              <OutsideDates task={task} span={shown} days={days} today={today} late={isLate} x={x} now={now} actions={actions} wide={wide} />
            ) : (
              <Bar task={task} span={shown} days={days} today={today} late={isLate} done={done} x={x} wide={wide}
                dragging={drag?.id === task.id && drag.moved}
                onPointerDown={(e, kind) => startDrag(e, task.id, kind)}
                onPointerMove={moveDrag}
                onPointerUp={() => endDrag(task, span)}
                onKey={(e, kind) => stepKey(e, task, span, kind)}
                onOpen={() => actions.open(task.id)}
                onCancel={() => {
                  setDrag(null);
                  setLink(null);
                }}
                onLink={(e) => startLink(e, task.id)}
                onLinkMove={(e) => link && setLink({ ...link, ...point(e) })}
                onLinkEnd={endLink}
                range={range}
              />
            );
            if (!wide) {
              return (
                <button type="button" key={item.key} className="gantt-row flex absolute border-bottom-line left-0 right-0" data-gantt-row={task.id} style={{ top }} onClick={() => actions.open(task.id)}>
                  {name}
                  <div className="gantt-lane no-shrink relative" style={{ width }}>{lane}</div>
                </button>
              );
            }
            return (
              <div key={item.key} className="gantt-row flex absolute border-bottom-line left-0 right-0" data-gantt-row={task.id} style={{ top }}>
                {name}
                <div className="gantt-lane no-shrink relative" style={{ width }}>{lane}</div>
              </div>
            );
          })}
          {/* Only as tall as the rows in view; arrows that reach beyond it overflow it. */}
          <svg className="gantt-arrows absolute top-0 no-events" style={{ left: nameWidth, top: windowTop }} width={width} height={windowHeight} viewBox={`0 ${windowTop} ${width} ${windowHeight}`} aria-hidden="true">
            <defs>
              <marker id="gantt-head" viewBox="0 0 8 8" refX="7" refY="4" markerWidth="7" markerHeight="7" orient="auto">
                <path d="M0 0L8 4L0 8z" className="gantt-head" />
              </marker>
              <marker id="gantt-head-late" viewBox="0 0 8 8" refX="7" refY="4" markerWidth="7" markerHeight="7" orient="auto">
                <path d="M0 0L8 4L0 8z" className="gantt-head is-late" />
              </marker>
            </defs>
            {shownArrows.map((a) => (
              <path key={a.key} d={a.path} className={a.late ? "gantt-arrow is-late" : "gantt-arrow"} markerEnd={`url(#${a.late ? "gantt-head-late" : "gantt-head"})`} />
            ))}
            {link ? <line className="gantt-linking" x1={link.x0} y1={link.y0} x2={link.x} y2={link.y} /> : null}
          </svg>
        </div>
      </div>
    </div>
  );
}

function Bar({ task, span, days, today, late, done, x, wide, dragging, range, onPointerDown, onPointerMove, onPointerUp, onKey, onOpen, onCancel, onLink, onLinkMove, onLinkEnd }: {
  task: Task; span: Span; days: number; today: number; late: boolean; done: boolean; x(day: number): number; wide: boolean; dragging: boolean; range: Date;
  onOpen(): void;
  onCancel(): void;
  onLinkMove(e: ReactPointerEvent): void;
  onLinkEnd(e: ReactPointerEvent): void;
  onPointerDown(e: ReactPointerEvent, kind: DragKind): void;
  onPointerMove(e: ReactPointerEvent): void;
  onPointerUp(): void;
  onKey(e: React.KeyboardEvent, kind: DragKind): void;
  onLink(e: ReactPointerEvent): void;
}) {
  const { from, to } = barDays(span, days);
  const left = x(from) + BAR_INSET;
  const barWidth = Math.max(6, x(to) - x(from) - 2 * BAR_INSET);
  const length = daysText(span.e - span.s + 1);
  // Too thin to read: the label still names the length.
  const shownLength = barWidth >= 36 ? <span className="gantt-length clip nowrap">{length}</span> : null;
  const band = late && today >= 0 && today < days && today + 1 > to ? (
    <div className="gantt-band absolute" title="Running late" style={{ left: x(to), width: x(today + 1) - x(to), top: BAR_TOP, height: BAR_HEIGHT }} />
  ) : null;
  const cls = "gantt-bar row justify-center absolute text-white" + (done ? " is-done" : "") + (dragging ? " is-dragging" : "");
  if (!wide) {
    return (
      <>
        {band}
        <div className={cls} style={{ left, width: barWidth, top: BAR_TOP, height: BAR_HEIGHT }} title={length}>
          {shownLength}
        </div>
      </>
    );
  }
  // The handles sit over the bar's ends beside it, not in it: a button holds no other controls.
  const handle = (kind: "start" | "end") => (
    <span
      role="slider"
      tabIndex={0}
      aria-label={(kind === "start" ? "Start of " : "End of ") + task.title}
      aria-valuemin={0}
      aria-valuemax={days - 1}
      aria-valuenow={kind === "start" ? span.s : span.e}
      aria-valuetext={shortDate(addDays(range, kind === "start" ? span.s : span.e))}
      className={"gantt-handle is-" + kind}
      style={{ left: kind === "start" ? left : left + barWidth - HANDLE_WIDTH, top: BAR_TOP, height: BAR_HEIGHT }}
      onPointerDown={(e) => onPointerDown(e, kind)}
      onPointerMove={(e) => {
        e.stopPropagation();
        onPointerMove(e);
      }}
      onPointerUp={(e) => {
        e.stopPropagation();
        onPointerUp();
      }}
      onPointerCancel={onCancel}
      onKeyDown={(e) => {
        e.stopPropagation();
        onKey(e, kind);
      }}
    />
  );
  return (
    <>
      {band}
      <div
        className={cls}
        role="button"
        tabIndex={0}
        aria-label={task.title + ", " + length}
        style={{ left, width: barWidth, top: BAR_TOP, height: BAR_HEIGHT }}
        onPointerDown={(e) => onPointerDown(e, "move")}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onCancel}
        onKeyDown={(e) => {
          if (e.key === "Enter") onOpen();
          else onKey(e, "move");
        }}
      >
        {shownLength}
      </div>
      {handle("start")}
      {handle("end")}
      <span
        className="gantt-dot absolute bg-surface rounded-full"
        role="button"
        tabIndex={-1}
        aria-label={"Link " + task.title + " to a task that waits for it"}
        style={{ left: left + barWidth + 2, top: BAR_TOP + BAR_HEIGHT / 2 - 6 }}
        onPointerDown={onLink}
        onPointerMove={onLinkMove}
        onPointerUp={onLinkEnd}
        onPointerCancel={onCancel}
      />
    </>
  );
}

function OutsideDates({ task, span, days, today, late, x, now, actions, wide }: {
  task: Task; span: Span; days: number; today: number; late: boolean; x(day: number): number; now: number; actions: GanttActions; wide: boolean;
}) {
  const due = task.due_at!;
  const when = late ? daysText(dayOffset(now, due)) + " late" : span.e < 0 ? "before this range" : "after this range";
  const after = span.s >= days;
  return (
    <>
      {late && today >= 0 ? (
        <div className="gantt-band absolute is-overdue" style={{ left: 0, width: x(Math.min(days, today + 1)), top: BAR_TOP, height: BAR_HEIGHT }}>
          <span>{"Overdue since " + shortDate(due)}</span>
        </div>
      ) : null}
      {/* Narrow rows are buttons themselves: there the dates are only shown. */}
      {wide ? null : <span className={"gantt-outside font-inherit pointer absolute bg-surface border-control rounded-pill ink text-12" + (late ? " is-late" : "")} style={{ top: BAR_TOP + 2 }}>{"Due " + shortDate(due) + " · " + when}</span>}
      {wide ? <button
        type="button"
        className={"gantt-outside font-inherit pointer absolute bg-surface border-control rounded-pill ink text-12" + (after ? " is-after" : "") + (late ? " is-late" : "")}
        style={{ top: BAR_TOP + 2 }}
        onClick={(e) => {
          e.stopPropagation();
          actions.reveal(task.start_at ?? due);
        }}
      >
        <span className="visually-hidden">{"Show dates for " + task.title + ": "}</span>
        {"Due " + shortDate(due) + " · " + when}
      </button> : null}
    </>
  );
}
