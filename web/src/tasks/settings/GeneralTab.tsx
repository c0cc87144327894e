// How tasks open for everyone, what swimlanes group on, and the area field's name.
import { useState } from "react";
import { apiPut } from "../../app/api/request.js";
import { Button } from "../../app/ui/index.js";
import { useProject } from "../../workspaces/index.js";
import { taskSettings, type TaskSettings } from "../page/address.js";
import { useTasks } from "../provider/TasksProvider.js";
import { areaFieldLabel } from "./settingsText.js";
import { enc, TabError, useChange } from "./useChange.js";

const RUN_AS: [TaskSettings["run_as"], string, string][] = [
  ["own", "Each person's own choice", "Everyone opens tasks their own way. The default."],
  ["board", "Board", "Everyone opens the Kanban board."],
  ["list", "Do This By Then", "Everyone opens the dated list."],
];

export function GeneralTab() {
  const { view, reload: reloadWorkspace } = useProject();
  const { data, projectKey } = useTasks();
  const { change, error, busy } = useChange(reloadWorkspace);
  const settings = taskSettings(view.task_settings);
  const area = areaFieldLabel(settings);
  const [name, setName] = useState(settings.area_label);
  const [example, setExample] = useState(settings.area_example);
  const save = (patch: Partial<TaskSettings>) => void change(() => apiPut(`/projects/${enc(projectKey)}/task-settings`, { ...settings, ...patch }));
  const lanes: [string, string][] = [
    ["person", "Person"], ["subsystem", area.label], ["priority", "Priority"],
    ...(data.labels.length > 0 ? [["label", "Label"] as [string, string]] : []),
    ...data.fields.filter((f) => ["choice", "multi", "person", "checkbox"].includes(f.kind)).map((f) => ["field:" + f.id, f.name] as [string, string]),
  ];
  const changed = name.trim() !== settings.area_label.trim() || (name.trim() !== "" && example.trim() !== settings.area_example.trim());
  return (
    <div className="settings-section">
      <fieldset className="settings-group stack gap-2 border-line rounded-lg pad-3">
        <legend>Run as</legend>
        {RUN_AS.map(([value, label, note]) => (
          <label key={value} className="flex items-start gap-2">
            <input type="radio" name="run-as" checked={settings.run_as === value} disabled={busy} onChange={() => save({ run_as: value })} />
            <span><strong>{label}</strong> <span className="task-quiet text-13">{note}</span></span>
          </label>
        ))}
        <p className="task-quiet text-13">
          {settings.run_as === "own" ? "Nobody is told how to open it. Each person keeps their own choice." : "Everyone opens tasks this way first. They can still switch views."}
        </p>
      </fieldset>
      <label className="task-select inline-row gap-1-5 quiet text-13 between">
        <span>Swimlanes group on</span>
        <select value={settings.swimlane_by} disabled={busy} onChange={(e) => save({ swimlane_by: e.target.value })}>
          {lanes.map(([value, label]) => <option key={value} value={value}>{label}</option>)}
        </select>
      </label>
      <p className="task-quiet text-13">What a swimlane stands for when the Swimlanes view opens. To group on your own field, add a Choose One, Choose Several, Person or Checkbox field first.</p>
      <fieldset className="settings-group stack gap-2 border-line rounded-lg pad-3">
        <legend>The area field</legend>
        <p>{"Every task can say which part of the work it belongs to. It is called " + area.label + " here. Name it to suit the workspace, such as Workstream or Channel. Leave it empty for Subsystem."}</p>
        <div className="toolbar">
          <input aria-label="The area field's name" maxLength={24} placeholder="Subsystem" value={name} onChange={(e) => setName(e.target.value)} />
          {name.trim() !== "" ? (
            <input aria-label="Examples" maxLength={60} placeholder="Examples, like Design or Billing" value={example} onChange={(e) => setExample(e.target.value)} />
          ) : null}
          {changed ? (
            <Button size="sm" disabled={busy} onClick={() => save({ area_label: name.trim(), area_example: name.trim() === "" ? "" : example.trim() })}>Save</Button>
          ) : null}
        </div>
      </fieldset>
      <TabError error={error} />
    </div>
  );
}
