// "Add time you forgot to track": a day no later than today, 09:00 to 10:00 by default.
import { useState } from "react";
import { ApiError } from "../../app/api/errors.js";
import { apiPost } from "../../app/api/request.js";
import { Button, useToast } from "../../app/ui/index.js";
import type { Task } from "../types.js";
import { atMinutes } from "./entries.js";

const localDay = (t: number) => {
  const d = new Date(t);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
};
const toMinutes = (clock: string) => {
  const [h, m] = clock.split(":").map(Number) as [number, number];
  return h * 60 + m;
};

/** The interval of a day's clock times; a stop at or before the start ends the next day. */
export function handInterval(day: string, start: string, stop: string): { started_at: string; stopped_at: string } {
  const [y, mo, d] = day.split("-").map(Number) as [number, number, number];
  const base = new Date(y, mo - 1, d).getTime();
  const started = atMinutes(base, toMinutes(start));
  return { started_at: new Date(started).toISOString(), stopped_at: new Date(atMinutes(base, toMinutes(stop), started)).toISOString() };
}

export function AddTime({ projectKey, tasks, spaceScope, onAdded }: { projectKey: string; tasks: Task[]; spaceScope: boolean; onAdded(): void }) {
  const toast = useToast();
  const today = localDay(Date.now());
  const [taskId, setTaskId] = useState("");
  const [day, setDay] = useState(today);
  const [start, setStart] = useState("09:00");
  const [stop, setStop] = useState("10:00");
  const [busy, setBusy] = useState(false);
  const needsTask = spaceScope && taskId === "";

  const add = async () => {
    setBusy(true);
    try {
      await apiPost(`/projects/${encodeURIComponent(projectKey)}/time`, { task_id: taskId || null, ...handInterval(day, start, stop) });
      onAdded();
    } catch (e) {
      toast(e instanceof ApiError && e.message ? e.message : "That didn't save. Try again.");
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="tile time-section rounded-lg stack gap-2 pad-4" aria-label="Add time you forgot to track">
      <h2 className="flush text-16">Add time you forgot to track</h2>
      <div className="toolbar gap-3">
        <label className="task-select inline-row gap-1-5 quiet text-13">
          <span>Task</span>
          <select value={taskId} onChange={(e) => setTaskId(e.target.value)}>
            <option value="">No task</option>
            {tasks.map((t) => (
              <option key={t.id} value={t.id}>
                {t.title}
              </option>
            ))}
          </select>
        </label>
        <label className="task-select inline-row gap-1-5 quiet text-13">
          <span>Day</span>
          <input type="date" value={day} max={today} onChange={(e) => setDay(e.target.value || today)} />
        </label>
        <label className="task-select inline-row gap-1-5 quiet text-13">
          <span>Started</span>
          <input type="time" value={start} step={300} onChange={(e) => setStart(e.target.value || "09:00")} />
        </label>
        <label className="task-select inline-row gap-1-5 quiet text-13">
          <span>Stopped</span>
          <input type="time" value={stop} step={300} onChange={(e) => setStop(e.target.value || "10:00")} />
        </label>
        <Button size="sm" loading={busy} disabled={needsTask} onClick={() => void add()}>
          Add
        </Button>
      </div>
      {needsTask ? <p className="task-quiet text-13">Choose a task to keep this time in the Space.</p> : null}
    </section>
  );
}
