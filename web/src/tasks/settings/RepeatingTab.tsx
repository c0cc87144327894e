// Repeating tasks: schedules the service runs, and tasks that repeat once done.
import { useCallback, useEffect, useState } from "react";
import { apiDelete, apiPatch, apiPost, apiRequest } from "../../app/api/request.js";
import { Button } from "../../app/ui/index.js";
import { REPEATS } from "../detail/TaskFields.js";
import { taskRef } from "../filters.js";
import { useTasks } from "../provider/TasksProvider.js";
import { scheduleTiming, WEEKDAYS, type RecurringTask } from "./settingsText.js";
import { enc, TabError, useChange } from "./useChange.js";

export function RepeatingTab({ onOpenTask }: { onOpenTask(): void }) {
  const { data, everything, projectKey, edit, person } = useTasks();
  const [schedules, setSchedules] = useState<RecurringTask[] | null>(null);
  const load = useCallback(() => {
    apiRequest<{ recurring: RecurringTask[] }>(`/projects/${enc(projectKey)}/recurring`).then((a) => setSchedules(a.recurring), () => setSchedules([]));
  }, [projectKey]);
  useEffect(load, [load]);
  const { change, error, busy } = useChange(load);
  const [title, setTitle] = useState("");
  const [every, setEvery] = useState<RecurringTask["every"]>("week");
  const [weekday, setWeekday] = useState(0);
  const [day, setDay] = useState(1);
  const [assignee, setAssignee] = useState("");

  const add = async () => {
    const body = {
      title: title.trim(), every, weekday: every === "week" ? weekday : null, day_of_month: every === "month" ? day : null, assignee_id: assignee || null,
    };
    if (await change(() => apiPost(`/projects/${enc(projectKey)}/recurring`, body))) setTitle("");
  };
  const repeating = everything.filter((t) => t.repeat);

  return (
    <div className="settings-section">
      <p>A task can come back in two ways: on a schedule, whether or not the last one is done, or once it is done. Set either from a task's Repeats, or add a schedule here.</p>
      <h3>On a schedule, done or not</h3>
      <p className="task-quiet text-13">A fresh task is made on the day, in the first section. Times are in UTC.</p>
      {schedules === null ? null : schedules.length === 0 ? <p className="task-quiet text-13">Nothing is on a schedule yet. Add one below.</p> : (
        <ul className="stack-list settings-list gap-1-5">
          {schedules.map((r) => (
            <li className="row wrap gap-2" key={r.id}>
              <span className="settings-grow stack gap-half">
                <span className={r.active ? undefined : "is-stopped"}>{r.title}</span>{" "}
                <span className="task-quiet text-13">
                  {scheduleTiming(r) + (r.assignee_id ? ", for " + (person(r.assignee_id)?.name ?? "someone") : "") + (r.active ? "" : ". Stopped")}
                </span>
              </span>
              <Button size="sm" variant="secondary" disabled={busy} onClick={() => void change(() => apiPatch(`/recurring/${enc(r.id)}`, { active: !r.active }))}>
                {r.active ? "Stop" : "Start"}
              </Button>
              <Button size="sm" variant="secondary" disabled={busy} onClick={() => void change(() => apiDelete(`/recurring/${enc(r.id)}`))}>{"Delete " + r.title}</Button>
            </li>
          ))}
        </ul>
      )}
      <fieldset className="settings-group stack gap-2 border-line rounded-lg pad-3">
        <legend>Add a repeating task</legend>
        <div className="toolbar">
          <input aria-label="Title" placeholder="For example, Send the weekly report" maxLength={200} value={title} onChange={(e) => setTitle(e.target.value)} />
          <select aria-label="How often" value={every} onChange={(e) => setEvery(e.target.value as RecurringTask["every"])}>
            <option value="day">Every day</option>
            <option value="week">Every week</option>
            <option value="month">Every month</option>
          </select>
          {every === "week" ? (
            <select aria-label="Weekday" value={weekday} onChange={(e) => setWeekday(Number(e.target.value))}>
              {WEEKDAYS.map((d, i) => <option key={d} value={i}>{d}</option>)}
            </select>
          ) : null}
          {every === "month" ? (
            <select aria-label="Day of the month" value={day} onChange={(e) => setDay(Number(e.target.value))}>
              {Array.from({ length: 28 }, (_, i) => <option key={i} value={i + 1}>{"Day " + (i + 1)}</option>)}
            </select>
          ) : null}
          <select aria-label="Assign to" value={assignee} onChange={(e) => setAssignee(e.target.value)}>
            <option value="">Nobody yet</option>
            {data.people.map((p) => <option key={p.user_id} value={p.user_id}>{p.name}</option>)}
          </select>
          <Button size="sm" disabled={busy || title.trim() === ""} onClick={() => void add()}>Add repeating task</Button>
        </div>
      </fieldset>
      <h3>Once it is done</h3>
      <p className="task-quiet text-13">Finishing one of these makes the next, due the next time round.</p>
      {repeating.length === 0 ? <p className="task-quiet text-13">No task repeats once done yet. Choose it from a task's Repeats.</p> : (
        <ul className="stack-list settings-list gap-1-5">
          {repeating.map((t) => (
            <li className="row wrap gap-2" key={t.id}>
              <button type="button" className="task-link hover-fill disabled-dim text-vor font-inherit inline-row gap-1-5 pointer bg-surface border-control rounded-md ink text-14 text-left" onClick={() => { onOpenTask(); edit(t.id); }}>
                {taskRef(t) + " " + t.title}
              </button>
              <span className="task-quiet text-13">{REPEATS.find(([k]) => k === t.repeat)?.[1] ?? t.repeat}</span>
            </li>
          ))}
        </ul>
      )}
      <TabError error={error} />
    </div>
  );
}
