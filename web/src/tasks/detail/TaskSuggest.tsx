// "Suggest who, when and priority" and "Break it down": the service proposes,
// the person picks what to keep.
import { useState } from "react";
import { apiPost } from "../../app/api/request.js";
import { Button, useToast } from "../../app/ui/index.js";
import { taskRef } from "../filters.js";
import { useTasks } from "../provider/TasksProvider.js";
import type { Task, TaskPerson } from "../types.js";
import { errorText } from "./useSaveState.js";

const enc = encodeURIComponent;
const PRIORITY_LABEL: Record<string, string> = { urgent: "Urgent", high: "High", normal: "Normal", low: "Low" };

export interface TaskSuggestion {
  assignee_id: string | null;
  due: string | null;
  priority: string | null;
  why: string;
}

/** The suggestion's parts in words, or "No change suggested". */
export function suggestionText(s: TaskSuggestion, people: readonly TaskPerson[]): string {
  const parts: string[] = [];
  const who = s.assignee_id ? people.find((p) => p.user_id === s.assignee_id) : undefined;
  if (who) parts.push("for " + who.name.split(/\s+/)[0]);
  if (s.due) {
    const [y, m, d] = s.due.split("-").map(Number);
    parts.push("due " + new Date(y!, m! - 1, d!).toLocaleDateString(undefined, { weekday: "short", day: "numeric", month: "short" }));
  }
  if (s.priority) parts.push(PRIORITY_LABEL[s.priority] ?? s.priority);
  return parts.length ? parts.join(", ") : "No change suggested";
}

/** What "Use this" sends: the given parts, a due day at 17:00 local time. */
export function suggestionPatch(s: TaskSuggestion): Partial<Task> {
  const patch: Partial<Task> = {};
  if (s.assignee_id) patch.assignee_id = s.assignee_id;
  if (s.due) {
    const [y, m, d] = s.due.split("-").map(Number);
    patch.due_at = new Date(y!, m! - 1, d!, 17, 0, 0, 0).toISOString();
  }
  if (s.priority) patch.priority = s.priority as Task["priority"];
  return patch;
}

export function SuggestWhoWhen({ task, save }: { task: Task; save(patch: Partial<Task>): void }) {
  const { data } = useTasks();
  const [busy, setBusy] = useState(false);
  const [answer, setAnswer] = useState<TaskSuggestion | null>(null);
  const [error, setError] = useState<string | null>(null);
  const ask = async () => {
    setBusy(true);
    setError(null);
    setAnswer(null);
    try {
      setAnswer(await apiPost<TaskSuggestion>(`/tasks/${enc(task.id)}/suggest`));
    } catch (e) {
      setError(errorText(e, "No suggestion came back. Try again."));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="task-suggest stack items-start gap-1">
      <Button size="sm" variant="ghost" disabled={busy} onClick={() => void ask()}>
        {busy ? "Thinking…" : "Suggest who, when and priority"}
      </Button>
      {answer ? (
        <div className="task-suggestion stack gap-2 bg-subtle border-line rounded-md pad-3 text-14" role="status">
          <strong>{suggestionText(answer, data.people)}</strong>
          <p className="task-quiet text-13 flush">{answer.why}</p>
          <span className="flex gap-2">
            <Button
              size="sm"
              onClick={() => {
                save(suggestionPatch(answer));
                setAnswer(null);
              }}
            >
              Use this
            </Button>
            <Button size="sm" variant="ghost" onClick={() => setAnswer(null)}>
              No thanks
            </Button>
          </span>
        </div>
      ) : null}
      {error ? (
        <p className="task-error" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}

interface Step {
  title: string;
  assignee_id: string | null;
  keep: boolean;
}

export function BreakItDown({ task }: { task: Task }) {
  const { create, data } = useTasks();
  const toast = useToast();
  const [busy, setBusy] = useState(false);
  const [steps, setSteps] = useState<Step[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const ask = async () => {
    setBusy(true);
    setError(null);
    try {
      const answer = await apiPost<{ subtasks: { title: string; assignee_id: string | null }[] }>(`/tasks/${enc(task.id)}/break-down`);
      setSteps(answer.subtasks.map((s) => ({ ...s, keep: true })));
    } catch (e) {
      setError(errorText(e, "No steps came back. Try again."));
    } finally {
      setBusy(false);
    }
  };
  const kept = (steps ?? []).filter((s) => s.keep);
  const add = async () => {
    setBusy(true);
    let added = 0;
    // One after another, so they keep the proposed order.
    for (const step of kept) {
      try {
        await create({ title: step.title.slice(0, 200), parent_id: task.id, stage_id: data.stages[0]?.id, assignee_id: step.assignee_id, sub_project_id: task.sub_project_id });
        added += 1;
      } catch {
        // Counted below.
      }
    }
    setBusy(false);
    setSteps(null);
    toast(added < kept.length ? "Some subtasks were not added. Try again." : "Added " + added + (added === 1 ? " subtask" : " subtasks") + ".");
  };
  if (!steps) {
    return (
      <div className="task-suggest stack items-start gap-1">
        <Button size="sm" variant="ghost" disabled={busy} onClick={() => void ask()}>
          {busy ? "Thinking…" : "Break it down"}
        </Button>
        {error ? (
          <p className="task-error" role="alert">
            {error}
          </p>
        ) : null}
      </div>
    );
  }
  return (
    <div className="task-suggestion stack gap-2 bg-subtle border-line rounded-md pad-3 text-14" role="group" aria-label="Proposed steps">
      <p className="flush">{"Steps for " + taskRef(task) + ". Untick any you don't want."}</p>
      <ul className="bare-list stack gap-1">
        {steps.map((s, i) => (
          <li key={i}>
            <label>
              <input type="checkbox" checked={s.keep} onChange={() => setSteps(steps.map((x, j) => (j === i ? { ...x, keep: !x.keep } : x)))} /> {s.title}
            </label>
          </li>
        ))}
      </ul>
      <span className="flex gap-2">
        <Button size="sm" loading={busy} disabled={kept.length === 0} onClick={() => void add()}>
          {"Add " + kept.length + " subtasks"}
        </Button>
        <Button size="sm" variant="ghost" onClick={() => setSteps(null)}>
          Not now
        </Button>
      </span>
    </div>
  );
}
