// The new-task dialog (task=new, optionally in a given stage): the few fields
// a task starts with; the rest are on the task once it is made.
import { useEffect, useState } from "react";
import { apiPost, apiRequest } from "../../app/api/request.js";
import { Button, Dialog, TextField } from "../../app/ui/index.js";
import { useTasks } from "../provider/TasksProvider.js";
import { isSpaceScope } from "../scope.js";
import { atLocal } from "./TaskFields.js";
import { errorText } from "./useSaveState.js";

interface TaskTemplate {
  id: string;
  name: string;
}

/** The templates of the scope's place; none when they cannot be loaded. */
function useTemplates(projectKey: string, scope: string): TaskTemplate[] {
  const [templates, setTemplates] = useState<TaskTemplate[]>([]);
  useEffect(() => {
    let live = true;
    const q = new URLSearchParams({ scope });
    apiRequest<{ templates: TaskTemplate[] }>(`/projects/${encodeURIComponent(projectKey)}/templates?${q}`).then((a) => live && setTemplates(a.templates), () => {});
    return () => {
      live = false;
    };
  }, [projectKey, scope]);
  return templates;
}

export function NewTaskDialog({ stageId, onClose }: { stageId: string | null; onClose(): void }) {
  const { create, data, me, edit, scope, projectKey, reload } = useTasks();
  const templates = useTemplates(projectKey, scope);
  const [title, setTitle] = useState("");
  const [who, setWho] = useState(data.people.some((p) => p.user_id === me.id) ? me.id : "");
  const [stage, setStage] = useState((data.stages.find((s) => s.id === stageId) ?? data.stages[0])?.id ?? "");
  const [due, setDue] = useState("");
  const [priority, setPriority] = useState("normal");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async () => {
    const text = title.replace(/[\r\n]+/g, " ").trim();
    if (!text) return setError("Give the task a title.");
    setBusy(true);
    setError(null);
    try {
      const task = await create({
        title: text.slice(0, 200),
        assignee_id: who || null,
        priority,
        due_at: due ? atLocal(due, "17:00") : null,
        ...(stage ? { stage_id: stage } : {}),
        ...(isSpaceScope(scope) ? { sub_project_id: scope } : {}),
      });
      edit(task.id);
    } catch (e) {
      setError(errorText(e, "That task could not be made. Try again."));
      setBusy(false);
    }
  };

  const startFromTemplate = async (id: string) => {
    if (!id) return;
    setBusy(true);
    setError(null);
    try {
      const { task } = await apiPost<{ task: { id: string } }>(`/templates/${encodeURIComponent(id)}/use`);
      reload();
      edit(task.id);
    } catch (e) {
      setError(errorText(e, "That template could not be used. Try again."));
      setBusy(false);
    }
  };

  return (
    <Dialog
      title="New task"
      onClose={onClose}
      compact
      actions={
        <>
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button loading={busy} onClick={() => void submit()}>
            Make the task
          </Button>
        </>
      }
    >
      <form
        className="new-task stack gap-3"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <TextField label="What needs doing?" value={title} maxLength={200} error={error ?? undefined} onChange={(e) => setTitle(e.target.value.replace(/[\r\n]+/g, " "))} />
        <label className="field quiet text-13">
          Who
          <select className="task-input font-inherit min-w-0 border-box bg-surface border-control rounded-md ink text-14" value={who} onChange={(e) => setWho(e.target.value)}>
            <option value="">Nobody yet</option>
            {data.people.map((p) => (
              <option key={p.user_id} value={p.user_id}>
                {p.user_id === me.id ? "Me (" + p.name + ")" : p.kind === "agent" ? p.name + " (agent)" : p.name}
              </option>
            ))}
          </select>
        </label>
        <label className="field quiet text-13">
          Stage
          <select className="task-input font-inherit min-w-0 border-box bg-surface border-control rounded-md ink text-14" value={stage} onChange={(e) => setStage(e.target.value)}>
            {data.stages.map((s) => (
              <option key={s.id} value={s.id}>
                {s.name}
              </option>
            ))}
          </select>
        </label>
        <label className="field quiet text-13">
          Do this by
          <input type="date" className="task-input font-inherit min-w-0 border-box bg-surface border-control rounded-md ink text-14" value={due} onChange={(e) => setDue(e.target.value)} />
        </label>
        <label className="field quiet text-13">
          Priority
          <select className="task-input font-inherit min-w-0 border-box bg-surface border-control rounded-md ink text-14" value={priority} onChange={(e) => setPriority(e.target.value)}>
            <option value="high">High</option>
            <option value="normal">Normal</option>
            <option value="low">Low</option>
          </select>
        </label>
        <p className="task-quiet text-13">Notes, subtasks, labels and the rest are on the task once it is made.</p>
        {templates.length > 0 ? (
          <label className="field quiet text-13">
            Or start from a template
            <select className="task-input font-inherit min-w-0 border-box bg-surface border-control rounded-md ink text-14" value="" disabled={busy} onChange={(e) => void startFromTemplate(e.target.value)}>
              <option value="">Choose a template</option>
              {templates.map((t) => (
                <option key={t.id} value={t.id}>
                  {t.name}
                </option>
              ))}
            </select>
          </label>
        ) : null}
        <button type="submit" hidden />
      </form>
    </Dialog>
  );
}
