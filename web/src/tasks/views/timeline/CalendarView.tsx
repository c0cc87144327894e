// The month calendar: tasks on their due day, dragged to another day, and
// the chosen day's tasks listed under the grid.
import "./timeline.css";
import { Milestone, Repeat } from "lucide-react";
import { useMemo, useState } from "react";
import { taskRef } from "../../filters.js";
import { useTasks } from "../../provider/TasksProvider.js";
import type { Task } from "../../types.js";
import { TaskAssigneeAvatar } from "../TaskChips.js";
import { useWide } from "../useWide.js";
import { counted, localMidnight, longDate, monthYear } from "./days.js";
import { calendarPatch, monthGrid, tasksByDay } from "./dated.js";
import { RangeBar } from "./RangeBar.js";
import { useDateMove } from "./TimelineView.js";

const WEEKDAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"];
const SHOWN = 4;

export function CalendarView() {
  const { data, doneStages, find } = useTasks();
  const wide = useWide();
  const moveTo = useDateMove();
  const thisMonth = () => {
    const d = new Date();
    return { year: d.getFullYear(), month: d.getMonth() };
  };
  const [at, setAt] = useState(thisMonth);
  const [chosen, setChosen] = useState<number | null>(null);
  const [over, setOver] = useState<number | null>(null);
  const isDone = (t: Task) => doneStages.has(t.stage_id);
  const byDay = useMemo(() => tasksByDay(data.tasks, (t) => doneStages.has(t.stage_id)), [data.tasks, doneStages]);
  const grid = monthGrid(at.year, at.month);
  const today = localMidnight(Date.now()).getTime();
  const undated = data.tasks.filter((t) => !t.due_at && !isDone(t)).length;
  const step = (n: number) => setAt(({ year, month }) => ({ year: year + Math.floor((month + n) / 12), month: (month + n + 12) % 12 }));
  const chosenTasks = chosen === null ? [] : byDay.get(chosen) ?? [];

  return (
    <section className="dated stack gap-2 min-w-0 calendar" aria-label="Calendar">
      <RangeBar label={monthYear(new Date(at.year, at.month, 1))} back={() => step(-1)} forth={() => step(1)} today={() => setAt(thisMonth())} backText="Last month" forthText="Next month" />
      {undated > 0 ? <p className="task-quiet text-13">{counted(undated, "open task has", "open tasks have") + " no date"}</p> : null}
      <div className="tile stack clip" role="grid" aria-label="Tasks by due day">
        <div className="calendar-week grid" role="row">
          {WEEKDAYS.map((d) => (
            <div key={d} role="columnheader" className="calendar-weekday border-bottom-line quiet text-12 semibold">{d}</div>
          ))}
        </div>
        {[0, 1, 2, 3, 4, 5].map((week) => (
          <div key={week} className="calendar-week grid" role="row">
            {grid.slice(week * 7, week * 7 + 7).map((day) => {
              const key = day.getTime();
              const tasks = byDay.get(key) ?? [];
              const cls = "calendar-day stack gap-half min-w-0 pointer pad-1" + (day.getMonth() !== at.month ? " is-other" : "") + (key === today ? " is-today" : "") + (key === chosen ? " is-chosen" : "") + (key === over ? " is-over" : "");
              return (
                <div
                  key={key}
                  role="gridcell"
                  tabIndex={-1}
                  className={cls}
                  aria-current={key === today ? "date" : undefined}
                  aria-selected={key === chosen}
                  onClick={() => setChosen(key)}
                  onDragOver={(e) => {
                    e.preventDefault();
                    if (over !== key) setOver(key);
                  }}
                  onDragLeave={() => setOver((o) => (o === key ? null : o))}
                  onDrop={(e) => {
                    e.preventDefault();
                    setOver(null);
                    const task = find(e.dataTransfer.getData("text/plain"));
                    if (task) moveTo(task, calendarPatch(task, day));
                  }}
                >
                  {/* The cell is named by its content, so the day shown leads it; the whole date follows for a screen reader. */}
                  <span className="calendar-number self-start relative text-12 semibold">
                    {day.getDate()}
                    <span className="visually-hidden">{", " + longDate(day) + ", " + counted(tasks.length, "task", "tasks")}</span>
                  </span>
                  {wide ? (
                    <>
                      {tasks.slice(0, SHOWN).map((t) => <CalendarChip key={t.id} task={t} done={isDone(t)} />)}
                      {tasks.length > SHOWN ? (
                        <button type="button" className="calendar-more plain-button text-vor text-12 text-left" onClick={(e) => { e.stopPropagation(); setChosen(key); }}>
                          {"+" + (tasks.length - SHOWN) + " more"}
                        </button>
                      ) : null}
                    </>
                  ) : (
                    <span className="calendar-dots flex" aria-hidden="true">
                      {tasks.slice(0, SHOWN).map((t) => <i key={t.id} className={isDone(t) ? "is-done" : ""} />)}
                    </span>
                  )}
                </div>
              );
            })}
          </div>
        ))}
      </div>
      {chosen !== null ? (
        <div className="tile calendar-that-day stack gap-1 pad-3">
          <h4>That day</h4>
          <p className="task-quiet text-13">{longDate(chosen)}</p>
          {chosenTasks.length === 0 ? <p className="task-quiet text-13">Nothing is due.</p> : null}
          {chosenTasks.map((t) => <DayTask key={t.id} task={t} />)}
        </div>
      ) : null}
    </section>
  );
}

function CalendarChip({ task, done }: { task: Task; done: boolean }) {
  const { edit } = useTasks();
  const tint = done ? " is-done" : task.priority === "high" || task.priority === "urgent" ? " is-high" : "";
  return (
    <button
      type="button"
      draggable
      className={"calendar-chip bg-vor-tint clip pointer items-center nowrap text-left" + tint}
      onDragStart={(e) => {
        e.dataTransfer.setData("text/plain", task.id);
        e.dataTransfer.effectAllowed = "move";
      }}
      onClick={(e) => {
        e.stopPropagation();
        edit(task.id);
      }}
    >
      {task.milestone ? <Milestone size={12} aria-label="Milestone" role="img" /> : null}
      {task.repeat ? <Repeat size={12} aria-label="Repeats" role="img" /> : null}
      <span className="task-ref hover-underline">{taskRef(task)}</span> <span className="calendar-chip-title clip">{task.title}</span>
    </button>
  );
}

function DayTask({ task }: { task: Task }) {
  const { edit } = useTasks();
  return (
    <button type="button" className="calendar-day-task plain-button row gap-2 ink text-14 text-left" onClick={() => edit(task.id)}>
      <span className="task-ref hover-underline">{taskRef(task)}</span> <span>{task.title}</span>
      <TaskAssigneeAvatar id={task.assignee_id} size={20} />
    </button>
  );
}
