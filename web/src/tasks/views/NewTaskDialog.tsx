// A new task by its title, in the stage it was asked for (else the first).
import { useState } from "react";
import { ApiError } from "../../app/api/errors.js";
import { Button, Dialog, TextField, useToast } from "../../app/ui/index.js";
import { taskRef } from "../filters.js";
import { useTasks } from "../provider/TasksProvider.js";

export function NewTaskDialog({ stageId, onClose }: { stageId: string | null; onClose(): void }) {
  const { create, data } = useTasks();
  const toast = useToast();
  const [title, setTitle] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const stage = data.stages.find((s) => s.id === stageId) ?? data.stages[0];

  const submit = async () => {
    const text = title.trim();
    if (!text) return setError("Say what needs doing.");
    setBusy(true);
    setError(null);
    try {
      const task = await create({ title: text.slice(0, 200), ...(stage ? { stage_id: stage.id } : {}) });
      toast("Made " + taskRef(task) + ": " + task.title);
      onClose();
    } catch (e) {
      setError(e instanceof ApiError && e.message ? e.message : "That task could not be made. Try again.");
    } finally {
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
            Add
          </Button>
        </>
      }
    >
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <TextField label="Title" value={title} maxLength={200} error={error ?? undefined} onChange={(e) => setTitle(e.target.value)} />
        {stage ? <p className="task-quiet">{"Goes into " + stage.name + "."}</p> : null}
      </form>
    </Dialog>
  );
}
