import { useId, useRef, useState } from "react";
import { apiDelete, apiPatch, apiPost, apiRequest, useApiData } from "../../app/api/index.js";
import { RichText } from "../../app/markdown/index.js";
import { Button, Dialog, Spinner, Switch, TextField, useToast } from "../../app/ui/index.js";
import { useProject } from "../context.js";
import { errorText } from "../errorText.js";
import { canManage } from "../roles.js";
import { useFreshness } from "./live.js";
import { base64Of, counted, outsideAddressProblem, skillFileKind } from "./rules.js";
import type { Skill, SkillDetail } from "./types.js";

const TRY_AGAIN = "That did not work. Try again.";
const PASTE_PLACEHOLDER = "---\nname: weekly-report\ndescription: Writes the weekly status report\n---\nSummarise what was done, what is next, and what is blocked.";
const ADDRESS_PLACEHOLDER = "https://github.com/your-team/skills/blob/main/weekly-report/SKILL.md";

type Way = "file" | "paste" | "url";

function AddSkill({ project, onAdded }: { project: string; onAdded(): void }) {
  const toast = useToast();
  const [way, setWay] = useState<Way>("file");
  const [text, setText] = useState("");
  const [name, setName] = useState("");
  const [address, setAddress] = useState("");
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const pasteId = useId();

  const send = async (body: Record<string, unknown>) => {
    setBusy(true);
    setFailure(null);
    try {
      const answer = await apiPost<{ skill: Skill }>(`/projects/${project}/skills`, body);
      toast("The skill \u201c" + answer.skill.name + "\u201d is added.");
      setText("");
      setName("");
      setAddress("");
      if (fileInput.current) fileInput.current.value = "";
      onAdded();
    } catch (e) {
      setFailure(errorText(e, TRY_AGAIN));
    } finally {
      setBusy(false);
    }
  };

  const chosen = async (file: File | undefined) => {
    if (!file) return;
    const kind = skillFileKind(file);
    if (kind.kind === "refused") {
      setFailure(kind.message);
      if (fileInput.current) fileInput.current.value = "";
      return;
    }
    if (kind.kind === "zip") await send({ kind: "zip", zip: base64Of(new Uint8Array(await file.arrayBuffer())) });
    else await send({ kind: "text", text: await file.text(), name: kind.name, source: "file" });
  };

  const fromAddress = () => {
    const problem = outsideAddressProblem(address);
    if (problem) return setFailure(problem);
    void send({ kind: "url", url: address.trim() });
  };

  return (
    <section className="panel people-card extensions-add" aria-labelledby="add-skill-title">
      <h2 id="add-skill-title">Add a skill</h2>
      <div className="flex wrap gap-2" role="group" aria-label="How to add it">
        {(
          [
            ["file", "Choose a file"],
            ["paste", "Paste it"],
            ["url", "From an address"],
          ] as const
        ).map(([key, label]) => (
          <button key={key} type="button" className="choice-button" aria-pressed={way === key} onClick={() => (setWay(key), setFailure(null))}>
            {label}
          </button>
        ))}
      </div>
      {way === "file" ? (
        <div className="extensions-form stack gap-3 min-w-0">
          <input
            ref={fileInput}
            type="file"
            className="visually-hidden"
            accept=".md,.markdown,.txt,.zip"
            aria-label="Choose a file"
            onChange={(e) => void chosen(e.target.files?.[0])}
          />
          <Button variant="secondary" loading={busy} onClick={() => fileInput.current?.click()}>
            Choose a file
          </Button>
        </div>
      ) : null}
      {way === "paste" ? (
        <form
          className="extensions-form stack gap-3 min-w-0"
          onSubmit={(e) => {
            e.preventDefault();
            if (text.trim()) void send({ kind: "text", text, ...(name.trim() ? { name: name.trim() } : {}) });
          }}
        >
          <div className="field">
            <label className="field-label" htmlFor={pasteId}>
              Paste it
            </label>
            <textarea id={pasteId} className="field-input extensions-textarea resize-y" value={text} placeholder={PASTE_PLACEHOLDER} rows={7} onChange={(e) => setText(e.target.value)} />
          </div>
          <TextField label="A name, if the text has none" placeholder="Name (only if the text has no header)" value={name} onChange={(e) => setName(e.target.value)} />
          <div className="form-actions">
            <Button type="submit" loading={busy} disabled={text.trim() === ""}>
              Add skill
            </Button>
          </div>
        </form>
      ) : null}
      {way === "url" ? (
        <form
          className="extensions-form stack gap-3 min-w-0"
          onSubmit={(e) => {
            e.preventDefault();
            if (address.trim()) fromAddress();
          }}
        >
          <TextField label="Address of a SKILL.md file" placeholder={ADDRESS_PLACEHOLDER} value={address} onChange={(e) => setAddress(e.target.value)} type="url" />
          <p className="quiet-note">A public file. A GitHub page address works.</p>
          <div className="form-actions">
            <Button type="submit" loading={busy} disabled={address.trim() === ""}>
              Add skill
            </Button>
          </div>
        </form>
      ) : null}
      {failure ? (
        <p className="form-error" role="alert">
          {failure}
        </p>
      ) : null}
      <p className="quiet-note">A .zip can hold SKILL.md and text files beside it. Up to 100 KB of instructions, 20 files and 50 skills.</p>
    </section>
  );
}

function SkillSheet({ skill, onClose }: { skill: Skill; onClose(): void }) {
  const toast = useToast();
  const { data } = useApiData(
    () =>
      apiRequest<{ skill: SkillDetail }>(`/skills/${encodeURIComponent(skill.id)}`).catch((e: unknown) => {
        toast("That skill could not be opened.");
        onClose();
        throw e;
      }),
    [skill.id],
  );
  const files = data ? Object.keys(data.skill.files) : [];
  return (
    <Dialog
      title={skill.name}
      onClose={onClose}
      actions={
        <Button variant="secondary" onClick={onClose}>
          Close
        </Button>
      }
    >
      {data ? (
        <>
          <RichText text={data.skill.body} className="extensions-markdown" />
          {files.length > 0 ? <p className="quiet-note">{"Also holds: " + files.join(", ")}</p> : null}
        </>
      ) : (
        <Spinner label="Loading" />
      )}
    </Dialog>
  );
}

function RemoveSkill({ skill, onClose, onRemoved }: { skill: Skill; onClose(): void; onRemoved(): void }) {
  const toast = useToast();
  const [busy, setBusy] = useState(false);
  const remove = async () => {
    setBusy(true);
    try {
      await apiDelete(`/skills/${encodeURIComponent(skill.id)}`);
      toast("\u201c" + skill.name + "\u201d is removed.");
      onRemoved();
    } catch {
      toast("That could not be removed. Try again.");
      setBusy(false);
    }
  };
  return (
    <Dialog alert
      title={"Remove " + skill.name + "?"}
      onClose={onClose}
      compact
      actions={
        <>
          <Button variant="secondary" onClick={onClose}>
            Keep it
          </Button>
          <Button onClick={() => void remove()} loading={busy}>
            Remove
          </Button>
        </>
      }
    >
      <p>Agents will no longer see it. You can add it again later.</p>
    </Dialog>
  );
}

export function SkillsPanel() {
  const { view } = useProject();
  const toast = useToast();
  const project = encodeURIComponent(view.project.short_id);
  const manager = canManage(view.role) && !view.project.read_only;
  const { data, error, reload } = useApiData(() => apiRequest<{ skills: Skill[] }>(`/projects/${project}/skills`), [project]);
  const [open, setOpen] = useState<Skill | null>(null);
  const [removing, setRemoving] = useState<Skill | null>(null);
  const [switching, setSwitching] = useState<Record<string, boolean>>({});
  useFreshness(reload, view.project.id, ["skills.changed", "plugins.changed"]);

  const flip = async (skill: Skill, enabled: boolean) => {
    setSwitching((s) => ({ ...s, [skill.id]: enabled }));
    try {
      await apiPatch(`/skills/${encodeURIComponent(skill.id)}`, { enabled });
    } catch (e) {
      toast(errorText(e, TRY_AGAIN));
    } finally {
      reload();
      setSwitching((s) => {
        const { [skill.id]: _, ...rest } = s;
        return rest;
      });
    }
  };

  return (
    <div className="stack gap-4 min-w-0">
      <p className="flush quiet">
        A skill is a set of instructions for a kind of job, in the open SKILL.md format. Agents see each one's name and description, and read the rest only when a job calls for it.
      </p>
      {manager ? <AddSkill project={project} onAdded={reload} /> : null}
      <section className="panel people-card" aria-label="Skills">
        {error && !data ? <p className="form-error">We couldn't load the skills.</p> : null}
        {!data && !error ? <Spinner label="Loading" /> : null}
        {data && data.skills.length === 0 ? <p className="quiet-note">{"No skills yet." + (manager ? " Add one above, or install a plugin that comes with some." : "")}</p> : null}
        {data && data.skills.length > 0 ? (
          <ul className="stack-list member-list">
            {data.skills.map((skill) => {
              const on = switching[skill.id] ?? skill.enabled;
              const source = skill.source === "plugin" ? "From a plugin" : skill.source === "url" ? "From an address" : null;
              return (
                <li key={skill.id} className="list-row member-row extensions-row items-start">
                  <div className="member-text stack gap-half min-w-0">
                    <button type="button" className={"text-button extensions-name ink text-left" + (on ? "" : " is-off")} onClick={() => setOpen(skill)}>
                      {skill.name}
                    </button>
                    {source ? <span className="extensions-tag self-start bg-subtle quiet">{source}</span> : null}
                    <span className="quiet-note">
                      {(skill.description || "No description") + (skill.file_count > 0 ? " · " + counted(skill.file_count, "file") : "")}
                    </span>
                  </div>
                  {manager ? (
                    <div className="button-row member-actions">
                      <Switch label={skill.name + " is on"} checked={on} onChange={(next) => void flip(skill, next)} />
                      <Button variant="ghost" size="sm" onClick={() => setRemoving(skill)}>
                        {"Remove " + skill.name}
                      </Button>
                    </div>
                  ) : null}
                </li>
              );
            })}
          </ul>
        ) : null}
      </section>
      {open ? <SkillSheet skill={open} onClose={() => setOpen(null)} /> : null}
      {removing ? (
        <RemoveSkill
          skill={removing}
          onClose={() => setRemoving(null)}
          onRemoved={() => {
            setRemoving(null);
            reload();
          }}
        />
      ) : null}
    </div>
  );
}
