// Archived tasks: put away, not deleted, and each can be brought back.
import { useEffect, useState } from "react";
import { apiPost, apiRequest } from "../../app/api/request.js";
import { Button, Dialog, Spinner, useToast } from "../../app/ui/index.js";
import { errorText } from "../detail/useSaveState.js";
import { useTasks } from "../provider/TasksProvider.js";

interface ArchivedTask {
  id: string;
  title: string;
  stage: string;
  archived_at: string;
}

const enc = encodeURIComponent;

export function ArchiveDialog({ onClose }: { onClose(): void }) {
  const { projectKey, reload } = useTasks();
  const toast = useToast();
  const [tasks, setTasks] = useState<ArchivedTask[] | null>(null);
  useEffect(() => {
    let live = true;
    apiRequest<{ tasks: ArchivedTask[] }>(`/projects/${enc(projectKey)}/tasks/archived`).then(
      (a) => live && setTasks(a.tasks),
      () => live && setTasks([]),
    );
    return () => {
      live = false;
    };
  }, [projectKey]);

  const [bringing, setBringing] = useState<string | null>(null);
  // Shown as back only once the service says so.
  const bringBack = async (task: ArchivedTask) => {
    setBringing(task.id);
    try {
      await apiPost(`/tasks/${enc(task.id)}/unarchive`);
      setTasks((old) => old?.filter((t) => t.id !== task.id) ?? null);
      reload();
      toast("\u201c" + task.title + "\u201d is back on the lists.");
    } catch (e) {
      toast(errorText(e, "That could not be brought back. Try again."));
    } finally {
      setBringing(null);
    }
  };

  return (
    <Dialog
      title="Archived tasks"
      onClose={onClose}
      actions={
        <Button variant="secondary" onClick={onClose}>
          Close
        </Button>
      }
    >
      <p className="task-quiet text-13">Put away, not deleted. Bring one back and it returns to its stage.</p>
      {tasks === null ? (
        <Spinner label="Loading" />
      ) : tasks.length === 0 ? (
        <p>Nothing is archived.</p>
      ) : (
        <ul className="stack-list task-archive">
          {tasks.map((t) => (
            <li className="row gap-3" key={t.id}>
              <span className="my-task-main stack grow min-w-0">
                <span>{t.title}</span>
                <span className="task-quiet text-13">
                  {"Was in " + t.stage + ". Put away " + new Date(t.archived_at).toLocaleDateString(undefined, { day: "numeric", month: "short" }) + "."}
                </span>
              </span>
              <Button size="sm" variant="secondary" disabled={bringing === t.id} onClick={() => void bringBack(t)}>
                Bring back
              </Button>
            </li>
          ))}
        </ul>
      )}
    </Dialog>
  );
}
