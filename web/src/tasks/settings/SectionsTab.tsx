// Stages: the Board's columns, the done stage always last.
import { useState } from "react";
import { apiPatch, apiPost, apiRequest } from "../../app/api/request.js";
import { Button } from "../../app/ui/index.js";
import { useTasks } from "../provider/TasksProvider.js";
import type { Stage } from "../types.js";
import { enc, TabError, useChange } from "./useChange.js";

export function SectionsTab() {
  const { data, projectKey } = useTasks();
  const { change, error, busy } = useChange();
  const [adding, setAdding] = useState("");
  const [removing, setRemoving] = useState<string | null>(null);
  const open = data.stages.filter((s) => !s.is_done);

  const rename = (stage: Stage, value: string) => {
    const name = value.trim();
    if (name === "" || name === stage.name) return;
    void change(() => apiPatch(`/stages/${enc(stage.id)}`, { name }));
  };
  const shift = (stage: Stage, by: -1 | 1) => {
    const ids = open.map((s) => s.id);
    const at = ids.indexOf(stage.id);
    const to = at + by;
    if (at < 0 || to < 0 || to >= ids.length) return;
    [ids[at], ids[to]] = [ids[to]!, ids[at]!];
    void change(() => apiPost(`/projects/${enc(projectKey)}/stages/order`, { ids }));
  };
  const remove = (stage: Stage, moveTo: string) => {
    setRemoving(null);
    void change(() => apiRequest(`/stages/${enc(stage.id)}`, { method: "DELETE", body: JSON.stringify({ move_to: moveTo }) }));
  };
  const add = async () => {
    const name = adding.trim();
    if (name === "") return;
    if (await change(() => apiPost(`/projects/${enc(projectKey)}/stages`, { name }))) setAdding("");
  };

  return (
    <div className="settings-section">
      <p>These are the Board's columns. The last one is where finished tasks go, and it always stays last.</p>
      <ul className="stack-list settings-list gap-1-5">
        {data.stages.map((stage) => {
          const at = open.findIndex((s) => s.id === stage.id);
          return (
            <li className="row wrap gap-2" key={stage.id + stage.name}>
              <input aria-label={"Name of " + stage.name} maxLength={30} defaultValue={stage.name} onBlur={(e) => {
                if (e.target.value.trim() === "") e.target.value = stage.name;
                rename(stage, e.target.value);
              }} />
              {stage.is_done ? <span className="task-badge inline-row justify-center rounded-pill bg-vor text-white text-12">Last</span> : (
                <>
                  <Button size="sm" variant="secondary" aria-label={"Move " + stage.name + " earlier"} disabled={busy || at === 0} onClick={() => shift(stage, -1)}>↑</Button>
                  <Button size="sm" variant="secondary" aria-label={"Move " + stage.name + " later"} disabled={busy || at === open.length - 1} onClick={() => shift(stage, 1)}>↓</Button>
                  {open.length >= 2 ? (
                    removing === stage.id ? (
                      <label className="task-select inline-row gap-1-5 quiet text-13">
                        <span>Move its tasks to</span>
                        <select defaultValue="" onChange={(e) => e.target.value && remove(stage, e.target.value)}>
                          <option value="">Choose a stage</option>
                          {data.stages.filter((s) => s.id !== stage.id).map((s) => <option key={s.id} value={s.id}>{s.name}</option>)}
                        </select>
                      </label>
                    ) : (
                      <Button size="sm" variant="secondary" disabled={busy} onClick={() => setRemoving(stage.id)}>{"Remove " + stage.name}</Button>
                    )
                  ) : null}
                </>
              )}
            </li>
          );
        })}
      </ul>
      <div className="toolbar">
        <input aria-label="New stage" placeholder="New stage" maxLength={30} value={adding} onChange={(e) => setAdding(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && void add()} />
        <Button size="sm" disabled={busy || adding.trim() === ""} onClick={() => void add()}>Add</Button>
      </div>
      <TabError error={error} />
    </div>
  );
}
