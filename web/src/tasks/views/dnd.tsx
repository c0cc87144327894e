// Drag and drop of task cards: sensors, hit testing that prefers what lies
// under the pointer (a card first), and where a drop sends the card.
import {
  DndContext, DragOverlay, KeyboardCode, KeyboardSensor, PointerSensor, TouchSensor, pointerWithin, rectIntersection,
  useDraggable, useDroppable, useSensor, useSensors, type CollisionDetection, type DragEndEvent, type DragStartEvent,
} from "@dnd-kit/core";
import { type ReactNode, useState } from "react";
import { byPosition, type TaskOrder } from "../filters.js";
import type { Task } from "../types.js";
import { TaskCard } from "./TaskChips.js";

export const ORDER_HINT = "Choose Default order to reorder cards within a stage.";
export const MOVE_FAILED = "That card couldn't be moved. It is back where it was.";

export type DropPlan = { kind: "none" } | { kind: "hint" } | { kind: "move"; stage: string; before: string | null };

/** Where dropping `dragged` on `target` ("stage:…" or "card:…") sends it. */
export function planDrop(tasks: readonly Task[], dragged: Task, target: string, order: TaskOrder): DropPlan {
  let stage: string;
  let before: string | null = null;
  if (target.startsWith("card:")) {
    const on = tasks.find((t) => t.id === target.slice(5));
    if (!on || on.id === dragged.id) return { kind: "none" };
    stage = on.stage_id;
    if (on.stage_id === dragged.stage_id && dragged.position < on.position) {
      const column = tasks.filter((t) => t.stage_id === stage && t.id !== dragged.id && !t.parent_id).sort(byPosition);
      before = column[column.indexOf(on) + 1]?.id ?? null;
    } else {
      before = on.id;
    }
  } else if (target.startsWith("stage:")) {
    stage = target.slice(6);
  } else {
    return { kind: "none" };
  }
  if (order !== "") return stage === dragged.stage_id ? { kind: "hint" } : { kind: "move", stage, before: null };
  return { kind: "move", stage, before };
}

/** Targets under the pointer win, a card among them first; with none, the most overlapped. */
export const hitTest: CollisionDetection = (args) => {
  const under = pointerWithin(args);
  if (under.length > 0) return [...under].sort((a, b) => Number(String(b.id).startsWith("card:")) - Number(String(a.id).startsWith("card:")));
  return rectIntersection(args);
};

export function useTaskSensors() {
  return useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 6 } }),
    useSensor(TouchSensor, { activationConstraint: { delay: 250, tolerance: 8 } }),
    useSensor(KeyboardSensor, { keyboardCodes: { start: [KeyboardCode.Space], cancel: [KeyboardCode.Esc], end: [KeyboardCode.Space] } }),
  );
}

export function DraggableCard({ task, compact = false }: { task: Task; compact?: boolean }) {
  const drag = useDraggable({ id: task.id, attributes: { roleDescription: "draggable task" } });
  const drop = useDroppable({ id: "card:" + task.id });
  return (
    <div
      ref={(el) => {
        drag.setNodeRef(el);
        drop.setNodeRef(el);
      }}
      className={drag.isDragging ? "task-drag rounded-md is-dragging" : drop.isOver ? "task-drag rounded-md is-over" : "task-drag rounded-md"}
      {...drag.attributes}
      {...drag.listeners}
      // A group, not a button: the card holds its own controls (the timer, the
      // assignee), and a button's content is flat to assistive technology.
      role="group"
      aria-label={task.title}
    >
      <TaskCard task={task} compact={compact} />
    </div>
  );
}

export function DropZone({ id, className, children, label }: { id: string; className?: string; children?: ReactNode; label?: string }) {
  const { setNodeRef, isOver } = useDroppable({ id });
  return (
    <div ref={setNodeRef} className={(className ?? "") + (isOver ? " is-over" : "")} role={label ? "group" : undefined} aria-label={label}>
      {children}
    </div>
  );
}

export interface TaskDndProps {
  tasks: readonly Task[];
  onDrop(dragged: Task, target: string): void;
  compact?: boolean;
  children: ReactNode;
}

/** The drag context of a view, with the copy of the card that follows the pointer. */
export function TaskDnd({ tasks, onDrop, compact = false, children }: TaskDndProps) {
  const sensors = useTaskSensors();
  const [dragging, setDragging] = useState<Task | null>(null);
  const start = (e: DragStartEvent) => setDragging(tasks.find((t) => t.id === e.active.id) ?? null);
  const end = (e: DragEndEvent) => {
    const dragged = tasks.find((t) => t.id === e.active.id);
    setDragging(null);
    if (dragged && e.over) onDrop(dragged, String(e.over.id));
  };
  return (
    <DndContext sensors={sensors} collisionDetection={hitTest} onDragStart={start} onDragEnd={end} onDragCancel={() => setDragging(null)}>
      {children}
      <DragOverlay>{dragging ? <TaskCard task={dragging} compact={compact} /> : null}</DragOverlay>
    </DndContext>
  );
}
