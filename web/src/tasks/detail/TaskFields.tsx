// Every field of a task, each change saved at once.
import { useEffect, useState } from "react";
import { Button, useToast } from "../../app/ui/index.js";
import { taskRef } from "../filters.js";
import { useTasks } from "../provider/TasksProvider.js";
import type { CustomField, Task } from "../types.js";
import { waitChoices } from "../dependencies.js";
import { DueChip } from "../views/TaskChips.js";
import { apiPost } from "../../app/api/request.js";
import { useProject } from "../../workspaces/index.js";
import { taskSettings } from "../page/address.js";
import { areaFieldLabel } from "../settings/settingsText.js";
import { formatMinutes, parseDurationText } from "./duration.js";
import { type Every, scheduleChoices, scheduledToast, scheduleFrom } from "./schedule.js";
import { SuggestWhoWhen } from "./TaskSuggest.js";
import { theirClock, viewerZone } from "./theirClock.js";
import { errorText, NOT_SAVED } from "./useSaveState.js";

type Track = <T>(work: Promise<T>, fallback?: string) => Promise<T | undefined>;

const pad = (n: number) => String(n).padStart(2, "0");

/** The local calendar day of an instant, as a date input shows it. */
export function localDay(iso: string | null): string {
  if (!iso) return "";
  const d = new Date(iso);
  return d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate());
}

export function localClock(iso: string | null): string {
  if (!iso) return "";
  const d = new Date(iso);
  return pad(d.getHours()) + ":" + pad(d.getMinutes());
}

/** A local day and time of day as ISO text. */
export function atLocal(day: string, clock: string): string {
  const [y, m, d] = day.split("-").map(Number);
  const [h, min] = clock.split(":").map(Number);
  return new Date(y!, m! - 1, d!, h!, min!).toISOString();
}

export const REPEATS: [string, string][] = [
  ["daily", "Daily, once done"],
  ["weekdays", "Each weekday, once done"],
  ["weekly", "Weekly, once done"],
  ["fortnightly", "Every two weeks, once done"],
  ["monthly", "Monthly, once done"],
];

function DueElsewhere({ task }: { task: Task }) {
  const { person } = useTasks();
  const who = person(task.assignee_id);
  const text = who ? theirClock(task.due_at, who.time_zone, viewerZone(), who.name.split(/\s+/)[0]!) : null;
  return text ? <span className="task-quiet text-13">{text}</span> : null;
}

function Row({ label, children, id }: { label: string; children: React.ReactNode; id: string }) {
  return (
    <div className="task-field">
      <label className="quiet text-13" htmlFor={id}>{label}</label>
      <div className="toolbar">{children}</div>
    </div>
  );
}

function Estimate({ task, track }: { task: Task; track: Track }) {
  const { update } = useTasks();
  const shown = task.estimate_minutes ? formatMinutes(task.estimate_minutes) : "";
  const [text, setText] = useState(shown);
  useEffect(() => setText(shown), [shown]);
  const tracked = task.tracked_minutes ?? 0;
  return (
    <>
      <input
        id="task-estimate"
        className="task-input font-inherit min-w-0 border-box bg-surface border-control rounded-md ink text-14"
        placeholder="Like 2h 30m"
        value={text}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => {
          const minutes = text.trim() ? parseDurationText(text) : null;
          if (text.trim() && minutes === null) return setText(shown);
          if (minutes !== task.estimate_minutes) void track(update(task.id, { estimate_minutes: minutes }));
        }}
      />
      {tracked > 0 || task.estimate_minutes ? (
        <span className="task-quiet text-13">
          {formatMinutes(tracked) + " tracked" + (task.estimate_minutes ? " of " + formatMinutes(task.estimate_minutes) : "") +
            (task.estimate_minutes && tracked > task.estimate_minutes ? ", over the estimate" : "")}
        </span>
      ) : null}
    </>
  );
}

/** One custom field; a save sends the whole map with this one value replaced. */
function CustomFieldRow({ task, field, track }: { task: Task; field: CustomField; track: Track }) {
  const { data, update } = useTasks();
  const value = task.fields?.[field.id] ?? null;
  const [text, setText] = useState(value === null ? "" : String(value));
  useEffect(() => setText(value === null ? "" : String(value)), [value]);
  const save = (next: unknown) => void track(update(task.id, { fields: { ...task.fields, [field.id]: next } }));
  const id = "task-field-" + field.id;
  let input: React.ReactNode;
  if (field.kind === "text" || field.kind === "number") {
    input = (
      <input
        id={id}
        className="task-input font-inherit min-w-0 border-box bg-surface border-control rounded-md ink text-14"
        type={field.kind === "number" ? "number" : "text"}
        maxLength={500}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => {
          const next = field.kind === "number" ? (text.trim() === "" ? null : Number(text)) : text.trim() || null;
          if (next !== value && !(typeof next === "number" && Number.isNaN(next))) save(next);
        }}
      />
    );
  } else if (field.kind === "date") {
    input = <input id={id} className="task-input font-inherit min-w-0 border-box bg-surface border-control rounded-md ink text-14" type="date" value={typeof value === "string" ? value.slice(0, 10) : ""} onChange={(e) => save(e.target.value || null)} />;
  } else if (field.kind === "choice" || field.kind === "person") {
    const options = field.kind === "choice" ? field.options.map((o) => [o.id, o.name]) : data.people.map((p) => [p.user_id, p.name]);
    input = (
      <select id={id} className="task-input font-inherit min-w-0 border-box bg-surface border-control rounded-md ink text-14" value={typeof value === "string" ? value : ""} onChange={(e) => save(e.target.value || null)}>
        <option value="">{field.kind === "choice" ? "Not set" : "Nobody"}</option>
        {options.map(([v, label]) => (
          <option key={v} value={v}>
            {label}
          </option>
        ))}
      </select>
    );
  } else if (field.kind === "multi") {
    const chosen = Array.isArray(value) ? (value as string[]) : [];
    input = (
      <div className="button-row gap-1" id={id}>
        {field.options.map((o) => {
          const on = chosen.includes(o.id);
          const next = on ? chosen.filter((x) => x !== o.id) : [...chosen, o.id];
          return (
            <button key={o.id} type="button" aria-pressed={on} className={"task-label-toggle bg-surface rounded-pill pointer" + (on ? " is-on" : "")} onClick={() => save(next.length ? next : null)}>
              {o.name}
            </button>
          );
        })}
      </div>
    );
  } else {
    input = (
      <label className="task-check inline-row row gap-2 text-14">
        <input id={id} type="checkbox" checked={value === true} onChange={(e) => save(e.target.checked ? true : null)} />
        {" Yes"}
      </label>
    );
  }
  return (
    <Row label={field.name} id={id}>
      {input}
    </Row>
  );
}

function WaitsFor({ task, track }: { task: Task; track: Track }) {
  const { everything, find, update } = useTasks();
  const [adding, setAdding] = useState(false);
  const waits = task.depends_on ?? [];
  const choices = adding ? waitChoices(everything, task) : [];
  return (
    <div className="toolbar task-waits items-start">
      {waits.map((id) => {
        const other = find(id);
        return (
          <div key={id} className="toolbar">
            <span>{other ? taskRef(other) + " " + other.title : "A deleted task"}</span>
            <Button
              size="sm"
              variant="ghost"
              onClick={() => void track(update(task.id, { depends_on: waits.filter((w) => w !== id) }))}
            >
              {"Stop waiting for " + (other?.title ?? "it")}
            </Button>
          </div>
        );
      })}
      {adding ? (
        <select
          className="task-input font-inherit min-w-0 border-box bg-surface border-control rounded-md ink text-14"
          aria-label="Add a task it waits for"
          value=""
          onChange={(e) => {
            setAdding(false);
            if (e.target.value) void track(update(task.id, { depends_on: [...waits, e.target.value] }));
          }}
        >
          <option value="">Choose a task</option>
          {choices.map((t) => (
            <option key={t.id} value={t.id}>
              {taskRef(t) + " " + t.title}
            </option>
          ))}
        </select>
      ) : (
        <Button size="sm" variant="secondary" onClick={() => setAdding(true)}>
          Add a task it waits for
        </Button>
      )}
    </div>
  );
}

export function TaskFields({ task, track, works }: { task: Task; track: Track; works: boolean }) {
  const { data, me, update, move, moveScope, projectKey } = useTasks();
  const toast = useToast();
  // The area field goes by the name the workspace gave it.
  const areaName = areaFieldLabel(taskSettings(useProject().view.task_settings));
  const [area, setArea] = useState(task.subsystem ?? "");
  useEffect(() => setArea(task.subsystem ?? ""), [task.subsystem]);
  const save = (patch: Partial<Task>) => void track(update(task.id, patch));
  const spaces = data.sub_projects.filter((s) => !s.archived_at || s.id === task.sub_project_id);
  const dueDay = localDay(task.due_at);
  const schedule = async (every: Every) => {
    const choice = scheduleChoices(task).find((c) => c.every === every)!;
    try {
      await apiPost(`/projects/${encodeURIComponent(projectKey)}/recurring`, scheduleFrom(task, every));
      if (task.repeat) save({ repeat: null });
      toast(scheduledToast(task.title, choice.words));
    } catch (e) {
      toast(errorText(e, "That schedule couldn't be set. Try again."));
    }
  };

  return (
    <fieldset className="task-fields grid items-center flush unpadded" disabled={!works}>
      <Row label="Stage" id="task-stage">
        <select
          id="task-stage"
          className="task-input font-inherit min-w-0 border-box bg-surface border-control rounded-md ink text-14"
          value={task.stage_id}
          onChange={(e) => {
            const stage = e.target.value;
            void track(move(task.id, stage, null).then(() => true), "That move did not save. Try again.").then((ok) => {
              if (!ok) toast("That move did not save. Try again.");
            });
          }}
        >
          {data.stages.map((s) => (
            <option key={s.id} value={s.id}>
              {s.name}
            </option>
          ))}
        </select>
      </Row>
      <Row label="Who" id="task-who">
        <select id="task-who" className="task-input font-inherit min-w-0 border-box bg-surface border-control rounded-md ink text-14" value={task.assignee_id ?? ""} onChange={(e) => save({ assignee_id: e.target.value || null })}>
          <option value="">Nobody yet</option>
          {data.people.map((p) => (
            <option key={p.user_id} value={p.user_id}>
              {p.user_id === me.id ? "Me (" + p.name + ")" : p.kind === "agent" ? p.name + " (agent)" : p.name}
            </option>
          ))}
        </select>
      </Row>
      {works ? <SuggestWhoWhen key={task.id} task={task} save={save} /> : null}
      <Row label="Do this by" id="task-due">
        <input
          id="task-due"
          type="date"
          className="task-input font-inherit min-w-0 border-box bg-surface border-control rounded-md ink text-14"
          value={dueDay}
          onChange={(e) => e.target.value && save({ due_at: atLocal(e.target.value, localClock(task.due_at) || "17:00") })}
        />
        <input
          type="time"
          className="task-input font-inherit min-w-0 border-box bg-surface border-control rounded-md ink text-14"
          aria-label="Due time, your time"
          value={localClock(task.due_at)}
          disabled={!task.due_at}
          onChange={(e) => e.target.value && dueDay && save({ due_at: atLocal(dueDay, e.target.value) })}
        />
        {task.due_at ? (
          <>
            <Button size="sm" variant="ghost" onClick={() => save({ due_at: null })}>
              Remove the due date
            </Button>
            <DueChip task={task} />
            <DueElsewhere task={task} />
          </>
        ) : null}
      </Row>
      <Row label="Starts" id="task-start">
        <input
          id="task-start"
          type="date"
          className="task-input font-inherit min-w-0 border-box bg-surface border-control rounded-md ink text-14"
          aria-label="Start date, for the Gantt"
          value={localDay(task.start_at)}
          onChange={(e) => e.target.value && save({ start_at: atLocal(e.target.value, "09:00") })}
        />
        {task.start_at ? (
          <Button size="sm" variant="ghost" onClick={() => save({ start_at: null })}>
            Remove the start date
          </Button>
        ) : null}
      </Row>
      <Row label="Priority" id="task-priority">
        <select id="task-priority" className="task-input font-inherit min-w-0 border-box bg-surface border-control rounded-md ink text-14" value={task.priority === "urgent" ? "high" : task.priority} onChange={(e) => save({ priority: e.target.value })}>
          <option value="high">High</option>
          <option value="normal">Normal</option>
          <option value="low">Low</option>
        </select>
      </Row>
      <Row label="Repeats" id="task-repeat">
        <select
          id="task-repeat"
          className="task-input font-inherit min-w-0 border-box bg-surface border-control rounded-md ink text-14"
          value={task.repeat ?? ""}
          onChange={(e) => {
            const value = e.target.value;
            if (value.startsWith("every:")) void schedule(value.slice(6) as Every);
            else save({ repeat: value || null });
          }}
        >
          <option value="">Doesn't repeat</option>
          <optgroup label="A new one once this is done">
            {REPEATS.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </optgroup>
          {works ? (
            <optgroup label="A new one on a schedule, done or not">
              {scheduleChoices(task).map((c) => (
                <option key={c.every} value={"every:" + c.every}>
                  {c.label}
                </option>
              ))}
            </optgroup>
          ) : null}
        </select>
      </Row>
      <Row label="Estimate" id="task-estimate">
        <Estimate task={task} track={track} />
      </Row>
      <Row label="Milestone" id="task-milestone">
        <label className="task-check inline-row row gap-2 text-14">
          <input id="task-milestone" type="checkbox" checked={task.milestone} onChange={(e) => save({ milestone: e.target.checked })} />
          {" A point the plan builds to"}
        </label>
      </Row>
      {data.labels.length > 0 ? (
        <Row label="Labels" id="task-labels">
          <div className="button-row gap-1" id="task-labels">
            {data.labels.map((l) => {
              const on = task.labels.includes(l.id);
              return (
                <button
                  key={l.id}
                  type="button"
                  aria-pressed={on}
                  className={"task-label-toggle bg-surface rounded-pill pointer label-" + l.color + (on ? " is-on" : "")}
                  onClick={() => save({ labels: on ? task.labels.filter((x) => x !== l.id) : [...task.labels, l.id] })}
                >
                  {l.name}
                </button>
              );
            })}
          </div>
        </Row>
      ) : null}
      {!task.parent_id && spaces.length > 0 ? (
        <Row label="Space" id="task-space">
          <select
            id="task-space"
            className="task-input font-inherit min-w-0 border-box bg-surface border-control rounded-md ink text-14"
            value={task.sub_project_id ?? ""}
            onChange={(e) => {
              void moveScope(task.id, e.target.value || null).catch((error: unknown) => toast(errorText(error, NOT_SAVED)));
            }}
          >
            <option value="">The workspace</option>
            {spaces.map((s) => (
              <option key={s.id} value={s.id}>
                {s.name}
              </option>
            ))}
          </select>
        </Row>
      ) : null}
      {data.fields.map((f) => (
        <CustomFieldRow key={f.id} task={task} field={f} track={track} />
      ))}
      <Row label={areaName.label} id="task-area">
        <input
          id="task-area"
          className="task-input font-inherit min-w-0 border-box bg-surface border-control rounded-md ink text-14"
          maxLength={40}
          list="task-area-used"
          placeholder={areaName.example ? "For example " + areaName.example : "Type a name, or pick one used before"}
          value={area}
          onChange={(e) => setArea(e.target.value)}
          onBlur={() => {
            const next = area.trim() || null;
            if (next !== task.subsystem) save({ subsystem: next });
          }}
        />
        <AreaSuggestions />
      </Row>
      <Row label="Waits for" id="task-waits">
        <WaitsFor task={task} track={track} />
      </Row>
    </fieldset>
  );
}

function AreaSuggestions() {
  const { subsystems } = useTasks();
  return (
    <datalist id="task-area-used">
      {subsystems.map((s) => (
        <option key={s} value={s} />
      ))}
    </datalist>
  );
}
