// Custom fields: the workspace's own columns on every task.
import { useState } from "react";
import { apiDelete, apiPatch, apiPost } from "../../app/api/request.js";
import { Button, Dialog } from "../../app/ui/index.js";
import { useTasks } from "../provider/TasksProvider.js";
import type { CustomField } from "../types.js";
import { FIELD_KINDS, optionNames, optionsToSend } from "./settingsText.js";
import { enc, TabError, useChange } from "./useChange.js";

const hasOptions = (kind: string) => kind === "choice" || kind === "multi";
const kindLabel = (kind: string) => FIELD_KINDS.find(([k]) => k === kind)?.[1] ?? kind;

export function FieldsTab() {
  const { data, projectKey } = useTasks();
  const { change, error, busy } = useChange();
  const [name, setName] = useState("");
  const [kind, setKind] = useState<CustomField["kind"]>("text");
  const [options, setOptions] = useState("");
  const [deleting, setDeleting] = useState<CustomField | null>(null);

  const rename = (f: CustomField, value: string) => {
    const next = value.trim();
    if (next === "" || next === f.name) return;
    void change(() => apiPatch(`/fields/${enc(f.id)}`, hasOptions(f.kind) ? { name: next, options: f.options ?? [] } : { name: next }));
  };
  const reoption = (f: CustomField, text: string) => {
    const names = optionNames(text);
    const old = (f.options ?? []).map((o) => o.name);
    if (names.length === 0 || (names.length === old.length && names.every((n, i) => n === old[i]))) return;
    void change(() => apiPatch(`/fields/${enc(f.id)}`, { name: f.name, options: optionsToSend(text, f.options ?? []) }));
  };
  const add = async () => {
    const body = hasOptions(kind) ? { name: name.trim(), kind, options: optionNames(options) } : { name: name.trim(), kind };
    if (await change(() => apiPost(`/projects/${enc(projectKey)}/fields`, body))) {
      setName("");
      setOptions("");
    }
  };
  const ready = name.trim() !== "" && (!hasOptions(kind) || optionNames(options).length > 0);

  return (
    <div className="settings-section">
      <p>Fields add your own columns to every task in this workspace: a deal, a premium, story points, a renewal date.</p>
      {data.fields.length === 0 ? <p className="task-quiet text-13">No fields yet. Add the first one below.</p> : (
        <ul className="stack-list settings-list gap-1-5">
          {data.fields.map((f) => (
            <li className="row wrap gap-2" key={f.id + f.name + (f.options ?? []).map((o) => o.id).join()}>
              <span className="task-badge inline-row justify-center rounded-pill bg-vor text-white text-12">{kindLabel(f.kind)}</span>
              <input aria-label={"Name of " + f.name} maxLength={40} defaultValue={f.name} onBlur={(e) => {
                if (e.target.value.trim() === "") e.target.value = f.name;
                rename(f, e.target.value);
              }} />
              {hasOptions(f.kind) ? (
                <input aria-label={"Options of " + f.name} placeholder="Options, separated by commas" defaultValue={(f.options ?? []).map((o) => o.name).join(", ")}
                  onBlur={(e) => reoption(f, e.target.value)} />
              ) : null}
              <Button size="sm" variant="secondary" disabled={busy} onClick={() => setDeleting(f)}>{"Delete " + f.name}</Button>
            </li>
          ))}
        </ul>
      )}
      <fieldset className="settings-group stack gap-2 border-line rounded-lg pad-3">
        <legend>Add a field</legend>
        <div className="toolbar">
          <input aria-label="Field name" placeholder="For example, Deal" maxLength={40} value={name} onChange={(e) => setName(e.target.value)} />
          <select aria-label="Kind" value={kind} onChange={(e) => setKind(e.target.value as CustomField["kind"])}>
            {FIELD_KINDS.map(([k, label]) => <option key={k} value={k}>{label}</option>)}
          </select>
          {hasOptions(kind) ? (
            <input aria-label="Options" placeholder="Options, separated by commas" value={options} onChange={(e) => setOptions(e.target.value)} />
          ) : null}
          <Button size="sm" disabled={busy || !ready} onClick={() => void add()}>Add field</Button>
        </div>
      </fieldset>
      <TabError error={error} />
      {deleting ? (
        <Dialog alert title="Delete this field and its value on every task?" compact onClose={() => setDeleting(null)} actions={
          <>
            <Button variant="secondary" onClick={() => setDeleting(null)}>Keep</Button>
            <Button onClick={() => { const f = deleting; setDeleting(null); void change(() => apiDelete(`/fields/${enc(f.id)}`)); }}>Delete</Button>
          </>
        } />
      ) : null}
    </div>
  );
}
