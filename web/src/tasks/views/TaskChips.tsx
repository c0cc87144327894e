// The small pieces every task view shares: avatar, names, due and stage chips,
// the done box, labels, subtask progress, and the card of board and swimlanes.
import { Milestone, Repeat } from "lucide-react";
import { formatShortDay, formatTime } from "../../app/format/index.js";
import { Avatar, openContextMenu } from "../../app/ui/index.js";
import { isLate, taskRef } from "../filters.js";
import { useTasks } from "../provider/TasksProvider.js";
import { TaskTimerButton } from "../time/TaskTimerButton.js";
import type { Stage, Task } from "../types.js";
import { copyText } from "../page/copyLink.js";

/** `decorative`: inside a control whose name already says what it is for (the avatar's letter stays out of the name). */
export function TaskAssigneeAvatar({ id, size = 24, decorative = false }: { id: string | null; size?: number; decorative?: boolean }) {
  const { person } = useTasks();
  const p = person(id);
  if (!p) {
    return decorative
      ? <span className="task-nobody no-shrink rounded-full" style={{ width: size, height: size }} title="Nobody yet" aria-hidden />
      : <span className="task-nobody no-shrink rounded-full" style={{ width: size, height: size }} title="Nobody yet" aria-label="Nobody yet" role="img" />;
  }
  const title = p.kind === "agent" ? p.name + ", an agent" : p.name;
  return (
    <span title={title} className={p.kind === "agent" ? "inline-flex no-shrink is-agent" : "inline-flex no-shrink"} aria-hidden={decorative || undefined}>
      <Avatar name={p.name} src={p.avatar_url} userId={p.user_id} size={size} />
    </span>
  );
}

export function assigneeName(name: string | null | undefined): string {
  return name ? name.trim().split(/\s+/)[0]! : "Nobody yet";
}

export function dueText(due: string | null, now = Date.now()): string {
  if (!due) return "No date";
  const d = new Date(due);
  const today = new Date(now);
  if (d.toDateString() === today.toDateString()) return "Today, " + formatTime(d);
  return formatShortDay(d);
}

export function DueChip({ task }: { task: Task }) {
  const { doneStages } = useTasks();
  const late = isLate(task, doneStages, Date.now());
  return <span className={late ? "task-due quiet text-12 nowrap is-late" : "task-due quiet text-12 nowrap"}>{dueText(task.due_at)}</span>;
}

export function StageChip({ stage, index }: { stage: Stage | undefined; index: number }) {
  if (!stage) return null;
  const tint = stage.is_done ? "done" : String(index % 3);
  return <span className={"task-stage tint-" + tint}>{stage.name}</span>;
}

export function DoneBox({ task }: { task: Task }) {
  const { data, doneStages, move } = useTasks();
  const done = doneStages.has(task.stage_id);
  const target = done ? data.stages[0] : data.stages.find((s) => s.is_done);
  return (
    <input
      type="checkbox"
      className="task-done no-shrink flush pointer bg-surface rounded-full"
      checked={done}
      disabled={!target}
      aria-label={"Mark " + task.title + (done ? " not done" : " done")}
      onPointerDown={(e) => e.stopPropagation()}
      onClick={(e) => e.stopPropagation()}
      onChange={() => {
        if (target) void move(task.id, target.id, null).catch(() => {});
      }}
    />
  );
}

export function MadeBy({ task }: { task: Task }) {
  const { person } = useTasks();
  const maker = person(task.created_by);
  if (maker?.kind !== "agent") return null;
  return <span className="task-quiet text-13">{"Made by " + maker.name}</span>;
}

export function LabelChips({ task, max = 3 }: { task: Task; max?: number }) {
  const { data } = useTasks();
  const labels = (task.labels ?? []).map((id) => data.labels.find((l) => l.id === id)).filter((l) => l !== undefined);
  if (labels.length === 0) return null;
  return (
    <span className="task-labels inline-flex wrap gap-1">
      {labels.slice(0, max).map((l) => (
        <span key={l.id} className={"task-label label-" + l.color}>
          {l.name}
        </span>
      ))}
      {labels.length > max ? <span className="task-label">{"+" + (labels.length - max)}</span> : null}
    </span>
  );
}

export function SubtaskProgress({ task }: { task: Task }) {
  const { subtasks, doneStages } = useTasks();
  const subs = subtasks(task.id);
  if (subs.length === 0) return null;
  const done = subs.filter((s) => doneStages.has(s.stage_id)).length;
  return (
    <span className="inline-row gap-1-5 quiet text-12" title={done + " of " + subs.length + " subtasks done"}>
      <span className="task-progress-bar clip bg-subtle">
        <span className="block full-height" style={{ width: `${(100 * done) / subs.length}%` }} />
      </span>
      {done + "/" + subs.length}
    </span>
  );
}

export function taskMenu(event: React.MouseEvent, task: Task, open: () => void) {
  openContextMenu(event, [
    { label: "Open task", run: open },
    { label: "Copy title", run: () => void copyText(task.title) },
  ]);
}

export function TaskCard({ task, compact = false }: { task: Task; compact?: boolean }) {
  const { edit, projectKey } = useTasks();
  const open = () => edit(task.id);
  return (
    <div
      className={compact ? "tile task-card stack gap-1-5 is-compact" : "tile task-card stack gap-1-5"}
      onClick={open}
      onKeyDown={(e) => {
        if (e.key === "Enter") open();
      }}
      onContextMenu={(e) => taskMenu(e, task, open)}
    >
      {compact ? null : (
        <div className="row gap-1-5">
          <span className="task-ref hover-underline">{taskRef(task)}</span>
          {task.milestone ? <Milestone size={14} aria-label="Milestone" role="img" /> : null}
          {task.repeat ? <Repeat size={14} aria-label="Repeats" role="img" /> : null}
        </div>
      )}
      <div className="task-card-title break-anywhere">{task.title}</div>
      {compact ? null : (
        <>
          <SubtaskProgress task={task} />
          <MadeBy task={task} />
          <LabelChips task={task} />
        </>
      )}
      <div className="task-card-foot row gap-2">
        {compact ? null : <TaskAssigneeAvatar id={task.assignee_id} />}
        <DueChip task={task} />
        <TaskTimerButton projectKey={projectKey} taskId={task.id} title={task.title} size={28} />
      </div>
    </div>
  );
}
