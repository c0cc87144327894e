// Automations written in plain words: read once by the service, then run as rules.
import { useCallback, useEffect, useState } from "react";
import { apiDelete, apiPatch, apiPost, apiRequest } from "../../app/api/request.js";
import { Button, useToast } from "../../app/ui/index.js";
import { errorText } from "../detail/useSaveState.js";
import { useTasks } from "../provider/TasksProvider.js";
import { ruleSentence, type Rule } from "./settingsText.js";
import { enc, TabError, useChange } from "./useChange.js";

interface Automation {
  id: string;
  text: string;
  rule: Rule;
  enabled: boolean;
  created_by: string | null;
}

export function AutomationsTab() {
  const { data, projectKey, me } = useTasks();
  const toast = useToast();
  const [list, setList] = useState<Automation[]>([]);
  const load = useCallback(() => {
    apiRequest<{ automations: Automation[] }>(`/projects/${enc(projectKey)}/automations`).then((a) => setList(a.automations), () => {});
  }, [projectKey]);
  useEffect(load, [load]);
  const { change, error, busy, setError } = useChange(load);
  const [text, setText] = useState("");
  const [reading, setReading] = useState<Rule | null>(null);
  const names = { stages: data.stages, labels: data.labels, people: data.people };

  const toggle = async (a: Automation) => {
    // The switch moves at once; a refusal puts it back.
    setList((old) => old.map((x) => (x.id === a.id ? { ...x, enabled: !a.enabled } : x)));
    try {
      await apiPatch(`/automations/${enc(a.id)}`, { enabled: !a.enabled });
    } catch {
      toast("Only whoever made it, or an owner, can change it.");
    }
    load();
  };
  const remove = async (a: Automation) => {
    try {
      await apiDelete(`/automations/${enc(a.id)}`);
    } catch {
      toast("Only whoever made it, or an owner, can remove it.");
    }
    load();
  };
  const check = async () => {
    setError(null);
    try {
      setReading((await apiPost<{ rule: Rule }>(`/projects/${enc(projectKey)}/automations/read`, { text: text.trim() })).rule);
    } catch (e) {
      setError(errorText(e, "That rule could not be read. Try different words."));
    }
  };
  const turnOn = async () => {
    if (!reading) return;
    if (await change(() => apiPost(`/projects/${enc(projectKey)}/automations`, { text: text.trim(), rule: reading }), "That did not save. Try again.")) {
      toast("The automation is on.");
      setText("");
      setReading(null);
    }
  };

  return (
    <div className="settings-section">
      <p>Write what should happen in your own words. The workspace's agent reads it once and shows what it understood; after that Vorpin runs it every time, with no AI, and each task's history shows what it did.</p>
      {list.length > 0 ? (
        <ul className="stack-list settings-list gap-1-5">
          {list.map((a) => (
            <li className="row wrap gap-2" key={a.id}>
              <span className="settings-grow stack gap-half">
                <strong>{ruleSentence(a.rule, names)}</strong>
                <span className="task-quiet text-13">{"\u201c" + a.text + "\u201d"}</span>
              </span>
              <label className="task-check inline-row row gap-2 text-14">
                <input type="checkbox" role="switch" checked={a.enabled} onChange={() => void toggle(a)} />
                {a.enabled ? "On" : "Off"}
              </label>
              {a.created_by === me.id ? <Button size="sm" variant="secondary" onClick={() => void remove(a)}>Remove</Button> : null}
            </li>
          ))}
        </ul>
      ) : null}
      <fieldset className="settings-group stack gap-2 border-line rounded-lg pad-3">
        <legend>New automation</legend>
        <textarea aria-label="The rule in your words" maxLength={500} rows={2} value={text}
          placeholder="When a task is done, move it to Done, then tell the owner"
          onChange={(e) => { setText(e.target.value); setReading(null); }} />
        {reading ? (
          <div className="toolbar">
            <strong>{ruleSentence(reading, names)}</strong>
            <Button size="sm" disabled={busy} onClick={() => void turnOn()}>Turn it on</Button>
            <Button size="sm" variant="secondary" onClick={() => setReading(null)}>Change the words</Button>
          </div>
        ) : (
          <Button size="sm" disabled={text.trim() === ""} onClick={() => void check()}>Check what it will do</Button>
        )}
      </fieldset>
      <TabError error={error} />
    </div>
  );
}
