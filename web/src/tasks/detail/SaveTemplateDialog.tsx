// Keeping a task as a template that New task can start from.
import { useState } from "react";
import { apiPost } from "../../app/api/request.js";
import { Button, Dialog, TextField, useToast } from "../../app/ui/index.js";
import type { Task } from "../types.js";
import { errorText } from "./useSaveState.js";

export function SaveTemplateDialog({ task, onClose }: { task: Task; onClose(): void }) {
  const toast = useToast();
  const [name, setName] = useState(() => [...task.title].slice(0, 80).join(""));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const save = async () => {
    const text = name.trim();
    if (!text || busy) return;
    setBusy(true);
    setError(null);
    try {
      await apiPost(`/tasks/${encodeURIComponent(task.id)}/template`, { name: text });
      toast("Saved \u201c" + text + "\u201d as a template. Use it from New task.");
      onClose();
    } catch (e) {
      setError(errorText(e, "That template did not save. Try again."));
      setBusy(false);
    }
  };
  return (
    <Dialog
      title="Save as a template"
      compact
      onClose={onClose}
      actions={
        <>
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button loading={busy} disabled={!name.trim()} onClick={() => void save()}>
            Save template
          </Button>
        </>
      }
    >
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <p>The team can start new tasks from it in New task. It keeps the notes, labels, priority, estimate and subtasks.</p>
        <TextField label="Template name" value={name} maxLength={80} error={error ?? undefined} onChange={(e) => setName(e.target.value)} />
      </form>
    </Dialog>
  );
}
