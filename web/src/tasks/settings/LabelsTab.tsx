// Labels: the categories tasks wear, with one of five colours.
import { useState } from "react";
import { apiDelete, apiPatch, apiPost } from "../../app/api/request.js";
import { Button, Dialog } from "../../app/ui/index.js";
import { useTasks } from "../provider/TasksProvider.js";
import type { Label, LabelColor } from "../types.js";
import { enc, TabError, useChange } from "./useChange.js";

const COLORS: LabelColor[] = ["marmalade", "mint", "vor", "blueberry", "grey"];

function Swatches({ value, name, onPick }: { value: LabelColor; name: string; onPick(c: LabelColor): void }) {
  return (
    <span className="inline-flex gap-1" role="radiogroup" aria-label={"Colour of " + name}>
      {COLORS.map((c) => (
        <button key={c} type="button" role="radio" aria-checked={c === value} aria-label={c} className={"settings-swatch pointer label-" + c} onClick={() => onPick(c)} />
      ))}
    </span>
  );
}

export function LabelsTab() {
  const { data, projectKey } = useTasks();
  const { change, error, busy } = useChange();
  const [name, setName] = useState("");
  const [color, setColor] = useState<LabelColor>("marmalade");
  const [deleting, setDeleting] = useState<Label | null>(null);

  const rename = (l: Label, value: string) => {
    const next = value.trim();
    if (next === "" || next === l.name) return;
    void change(() => apiPatch(`/labels/${enc(l.id)}`, { name: next, color: l.color }));
  };
  const add = async () => {
    if (name.trim() === "") return;
    if (await change(() => apiPost(`/projects/${enc(projectKey)}/labels`, { name: name.trim(), color }))) setName("");
  };

  return (
    <div className="settings-section">
      <p>Labels are the categories tasks wear, like Renewal Push or Cyber. They show on the cards.</p>
      {data.labels.length === 0 ? <p className="task-quiet text-13">No labels yet. Add the first one below.</p> : (
        <ul className="stack-list settings-list gap-1-5">
          {data.labels.map((l) => (
            <li className="row wrap gap-2" key={l.id + l.name}>
              <input aria-label={"Name of " + l.name} maxLength={30} defaultValue={l.name} onBlur={(e) => {
                if (e.target.value.trim() === "") e.target.value = l.name;
                rename(l, e.target.value);
              }} />
              <Swatches value={l.color as LabelColor} name={l.name} onPick={(c) => c !== l.color && void change(() => apiPatch(`/labels/${enc(l.id)}`, { name: l.name, color: c }))} />
              <Button size="sm" variant="secondary" disabled={busy} onClick={() => setDeleting(l)}>{"Delete " + l.name}</Button>
            </li>
          ))}
        </ul>
      )}
      <fieldset className="settings-group stack gap-2 border-line rounded-lg pad-3">
        <legend>Add a label</legend>
        <div className="toolbar">
          <input aria-label="Label name" placeholder="For example, Renewal Push" maxLength={30} value={name} onChange={(e) => setName(e.target.value)} />
          <Swatches value={color} name="the new label" onPick={setColor} />
          <span className={"task-label label-" + color}>{name.trim() || "Label"}</span>
          <Button size="sm" disabled={busy || name.trim() === ""} onClick={() => void add()}>Add label</Button>
        </div>
      </fieldset>
      <TabError error={error} />
      {deleting ? (
        <Dialog alert title="Take this label off every task and delete it?" compact onClose={() => setDeleting(null)} actions={
          <>
            <Button variant="secondary" onClick={() => setDeleting(null)}>Keep</Button>
            <Button onClick={() => { const l = deleting; setDeleting(null); void change(() => apiDelete(`/labels/${enc(l.id)}`)); }}>Delete</Button>
          </>
        } />
      ) : null}
    </div>
  );
}
