// "Fixing this entry": times on the entry's start day in steps of five minutes.
// Only what was changed is sent, so closing an entry that ran past midnight
// (or longer than a day) with "Done" leaves it as it was.
import { useState } from "react";
import { ApiError } from "../../app/api/errors.js";
import { apiDelete, apiPatch } from "../../app/api/request.js";
import { formatShortDuration } from "../../app/format/index.js";
import { Button, Dialog, useToast } from "../../app/ui/index.js";
import { atMinutes, elapsed, minutesOfDay, stepMinutes, type TimeEntry } from "./entries.js";

export interface TaskChoice {
  id: string;
  title: string;
}

/** The PATCH body: only the fields whose value the person changed. */
export function entryChanges(
  entry: TimeEntry,
  startMinutes: number | null,
  stopMinutes: number | null,
  taskId: string | null,
): Record<string, unknown> {
  const day = Date.parse(entry.started_at);
  const started = startMinutes === null ? day : atMinutes(day, startMinutes);
  const body: Record<string, unknown> = {};
  if (startMinutes !== null) body.started_at = new Date(started).toISOString();
  // A stop at or before the start means the next day; unchanged, the stored stop stays.
  if (entry.stopped_at && stopMinutes !== null) body.stopped_at = new Date(atMinutes(day, stopMinutes, started)).toISOString();
  if (taskId !== entry.task_id) body.task_id = taskId;
  return body;
}

export function previewSpan(entry: TimeEntry, startMinutes: number | null, stopMinutes: number | null, now: number): number {
  const day = Date.parse(entry.started_at);
  const start = startMinutes === null ? day : atMinutes(day, startMinutes);
  if (!entry.stopped_at) return Math.max(0, now - start);
  const stop = stopMinutes === null ? Date.parse(entry.stopped_at) : atMinutes(day, stopMinutes, start);
  return Math.max(0, stop - start);
}

const clock = (minutes: number) => String(Math.floor(minutes / 60)).padStart(2, "0") + ":" + String(minutes % 60).padStart(2, "0");

export function EntryEditor({ entry, tasks, onClose, onSaved }: { entry: TimeEntry; tasks: TaskChoice[]; onClose(): void; onSaved(): void }) {
  const toast = useToast();
  const [start, setStart] = useState<number | null>(null);
  const [stop, setStop] = useState<number | null>(null);
  const [taskId, setTaskId] = useState(entry.task_id);
  const [busy, setBusy] = useState(false);
  const running = entry.stopped_at === null;
  const shownStart = start ?? minutesOfDay(Date.parse(entry.started_at));
  const shownStop = stop ?? (entry.stopped_at ? minutesOfDay(Date.parse(entry.stopped_at)) : 0);

  const act = async (run: () => Promise<unknown>, failure: (e: unknown) => string) => {
    setBusy(true);
    try {
      await run();
      onSaved();
      onClose();
    } catch (e) {
      toast(failure(e));
    } finally {
      setBusy(false);
    }
  };
  const done = () => {
    const body = entryChanges(entry, start, stop, taskId);
    if (Object.keys(body).length === 0) return onClose();
    void act(
      () => apiPatch(`/time/${encodeURIComponent(entry.id)}`, body),
      (e) => (e instanceof ApiError && e.message ? e.message : "That didn't save. Try again."),
    );
  };

  const stepper = (which: "Start" | "Stop", value: number, set: (v: number) => void) => (
    <div className="entry-step row gap-2">
      <span className="entry-step-label quiet">{which === "Start" ? "Started" : "Stopped"}</span>
      <button type="button" className="task-tool hover-fill disabled-dim font-inherit inline-row gap-1-5 pointer bg-surface border-control rounded-md ink text-14" aria-label={which + " 5 minutes earlier"} onClick={() => set(stepMinutes(value, -1))}>
        −5
      </button>
      <strong className="text-center tabular">{clock(value)}</strong>
      <button type="button" className="task-tool hover-fill disabled-dim font-inherit inline-row gap-1-5 pointer bg-surface border-control rounded-md ink text-14" aria-label={which + " 5 minutes later"} onClick={() => set(stepMinutes(value, 1))}>
        +5
      </button>
    </div>
  );

  return (
    <Dialog
      title="Fixing this entry"
      onClose={onClose}
      compact
      actions={
        <>
          <Button
            variant="ghost"
            disabled={busy}
            onClick={() => void act(() => apiDelete(`/time/${encodeURIComponent(entry.id)}`), () => "That couldn't be deleted. Try again.")}
          >
            Delete
          </Button>
          <Button loading={busy} onClick={done}>
            Done
          </Button>
        </>
      }
    >
      {stepper("Start", shownStart, setStart)}
      {running ? null : stepper("Stop", shownStop, setStop)}
      <p>{"= " + formatShortDuration(previewSpan(entry, start, stop, Date.now()))}</p>
      <label className="task-select inline-row gap-1-5 quiet text-13">
        <span>Move it to another task:</span>
        <select value={taskId ?? ""} onChange={(e) => setTaskId(e.target.value || null)}>
          <option value="">No task</option>
          {tasks.map((t) => (
            <option key={t.id} value={t.id}>
              {t.title}
            </option>
          ))}
        </select>
      </label>
    </Dialog>
  );
}
