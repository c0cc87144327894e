// One column per stage with cards dragged between them; on narrow screens,
// tabs per stage and a lane filter.
import "../tasks.css";
import { lazy, Suspense, useState } from "react";
import { Button, useToast } from "../../app/ui/index.js";
import { byPosition, sortTasks } from "../filters.js";
import { useTasks, type TasksValue } from "../provider/TasksProvider.js";
import type { Task } from "../types.js";
import { DropZone, MOVE_FAILED, ORDER_HINT, planDrop, TaskDnd } from "./dnd.js";
import { useWide } from "./useWide.js";
import { VirtualCards } from "./VirtualCards.js";

// Seldom opened: loaded on the first click.
const EditStagesDialog = lazy(() => import("../settings/EditStagesDialog.js").then((m) => ({ default: m.EditStagesDialog })));

export function useCardDrop(): (dragged: Task, target: string) => void {
  const tasks = useTasks();
  const toast = useToast();
  return (dragged, target) => dropOnBoard(tasks, toast, dragged, target);
}

export function dropOnBoard(tasks: TasksValue, toast: (text: string) => void, dragged: Task, target: string): void {
  const plan = planDrop(tasks.everything, dragged, target, tasks.filters.order);
  if (plan.kind === "hint") return toast(ORDER_HINT);
  if (plan.kind === "move") void tasks.move(dragged.id, plan.stage, plan.before).catch(() => toast(MOVE_FAILED));
}

export function columnTasks(tasks: Task[], stageId: string, order: TasksValue["filters"]["order"]): Task[] {
  return tasks.filter((t) => t.stage_id === stageId).sort((a, b) => sortTasks(order, a, b, byPosition));
}

export function BoardView() {
  const { data, filters, edit, me, isOwner } = useTasks();
  const onDrop = useCardDrop();
  const wide = useWide();
  const [tab, setTab] = useState<string | null>(null);
  const [lane, setLane] = useState("");
  const [editing, setEditing] = useState(false);
  if (data.stages.length === 0) return <p className="empty-state tasks-empty quiet">No tasks yet. Add the first one.</p>;

  if (!wide) {
    const stage = data.stages.find((s) => s.id === tab) ?? data.stages[0]!;
    const inLane = data.tasks.filter((t) => lane === "" || t.assignee_id === lane);
    const cards = columnTasks(inLane, stage.id, filters.order);
    return (
      <TaskDnd tasks={data.tasks} onDrop={onDrop}>
        <div className="board-narrow">
          <div className="board-tabs flex gap-1" role="tablist" aria-label="Stages">
            {data.stages.map((s) => (
              <DropZone key={s.id} id={"stage:" + s.id} className="board-tab-zone">
                <button type="button" role="tab" aria-selected={s.id === stage.id} className="board-tab font-inherit pointer bg-surface border-line rounded-pill text-14 nowrap" onClick={() => setTab(s.id)}>
                  {s.name} <span className="task-quiet text-13">{inLane.filter((t) => t.stage_id === s.id).length}</span>
                </button>
              </DropZone>
            ))}
          </div>
          <label className="task-select inline-row gap-1-5 quiet text-13">
            <span>Lane</span>
            <select value={lane} onChange={(e) => setLane(e.target.value)}>
              <option value="">Everyone</option>
              {data.people.map((p) => (
                <option key={p.user_id} value={p.user_id}>
                  {p.user_id === me.id ? "Me" : p.name}
                </option>
              ))}
            </select>
          </label>
          {cards.length === 0 ? (
            <button type="button" className="task-link hover-fill disabled-dim text-vor font-inherit inline-row gap-1-5 pointer bg-surface border-control rounded-md ink text-14 text-left" onClick={() => edit("new", stage.id)}>
              {"Nothing in " + stage.name + ". Add a task."}
            </button>
          ) : (
            <VirtualCards tasks={cards} />
          )}
          <p className="task-quiet text-13">Hold a card, then drag it onto a stage to move it.</p>
        </div>
      </TaskDnd>
    );
  }

  return (
    <TaskDnd tasks={data.tasks} onDrop={onDrop}>
      <div className="toolbar gap-2 between">
        <p className="task-quiet text-13 flush">Drag a card to move it. Everyone sees it move live.</p>
        {isOwner ? <Button size="sm" variant="secondary" onClick={() => setEditing(true)}>Edit stages</Button> : null}
      </div>
      <div className="board-columns flex gap-3">
        {data.stages.map((s) => {
          const cards = columnTasks(data.tasks, s.id, filters.order);
          return (
            <DropZone key={s.id} id={"stage:" + s.id} className="board-column stack gap-2 min-h-0 bg-subtle rounded-lg pad-3" label={s.name}>
              <div className="board-column-head flex items-baseline between">
                <h3 className="flush text-15">{s.name}</h3>
                <span className="task-quiet text-13">{cards.length}</span>
              </div>
              <VirtualCards tasks={cards} />
              <button type="button" className="task-link hover-fill disabled-dim text-vor font-inherit inline-row gap-1-5 pointer bg-surface border-control rounded-md ink text-14 text-left self-start" onClick={() => edit("new", s.id)}>
                {"Add a task to " + s.name}
              </button>
            </DropZone>
          );
        })}
      </div>
      {editing ? (
        <Suspense fallback={null}>
          <EditStagesDialog onClose={() => setEditing(false)} />
        </Suspense>
      ) : null}
    </TaskDnd>
  );
}
