import { useState } from "react";
import { apiPost, apiPut } from "../../app/api/index.js";
import { Button, Dialog, TextField } from "../../app/ui/index.js";
import { errorText } from "../errorText.js";
import { BackgroundPicker, DEFAULT_BACKGROUND } from "./BackgroundPicker.js";
import { dayOfTarget, targetFromDay } from "./rules.js";
import type { Decision, SpaceHomeAnswer } from "./types.js";

const NOT_SAVED = "That did not save. Try again.";

/** Saves, then closes; a failure stays in the dialog. */
function useSave(onDone: () => void) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const save = async (call: () => Promise<unknown>, fallback = NOT_SAVED) => {
    setBusy(true);
    setError(null);
    try {
      await call();
      onDone();
    } catch (failure) {
      setError(errorText(failure, fallback));
      setBusy(false);
    }
  };
  return { busy, error, save };
}

function ErrorLine({ error }: { error: string | null }) {
  return error ? (
    <p className="form-error" role="alert">
      {error}
    </p>
  ) : null;
}

function TextArea({ label, value, max, onChange, rows = 4 }: { label: string; value: string; max: number; onChange(v: string): void; rows?: number }) {
  return (
    <label className="field">
      <span className="field-label">{label}</span>
      <textarea className="field-input text-area resize-y" value={value} maxLength={max} rows={rows} onChange={(e) => onChange(e.target.value)} />
    </label>
  );
}

export interface SpaceSettingsDialogProps {
  home: SpaceHomeAnswer;
  people: { user_id: string; name: string }[];
  onClose(): void;
  onSaved(): void;
}

export function SpaceSettingsDialog({ home, people, onClose, onSaved }: SpaceSettingsDialogProps) {
  const s = home.space;
  const [name, setName] = useState(s.name);
  const [prefix, setPrefix] = useState(s.task_prefix);
  const [purpose, setPurpose] = useState(s.purpose);
  const [outcome, setOutcome] = useState(s.outcome);
  const [brief, setBrief] = useState(s.brief);
  const [owner, setOwner] = useState(s.owner_id ?? "");
  const [day, setDay] = useState(dayOfTarget(s.target_at));
  const [state, setState] = useState(s.state || "active");
  const { busy, error, save } = useSave(() => {
    onSaved();
    onClose();
  });
  const submit = () =>
    save(() =>
      apiPut(`/spaces/${encodeURIComponent(s.id)}`, {
        name: name.trim(), task_prefix: prefix.trim(), purpose, outcome, brief, owner_id: owner || null, target_at: targetFromDay(day), state,
      }),
    );
  return (
    <Dialog
      title="Space settings"
      onClose={onClose}
      actions={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button onClick={() => void submit()} disabled={!name.trim() || busy}>
            {busy ? "Saving…" : "Save"}
          </Button>
        </>
      }
    >
      <div className="stack gap-3">
        <TextField label="Name" value={name} maxLength={60} onChange={(e) => setName(e.target.value)} />
        <TextField label="Ticket prefix (for example DEV)" value={prefix} maxLength={12} onChange={(e) => setPrefix(e.target.value.toUpperCase())} />
        <TextArea label="Purpose" value={purpose} max={500} onChange={setPurpose} rows={2} />
        <TextArea label="What done looks like" value={outcome} max={2000} onChange={setOutcome} rows={3} />
        <TextArea label="Start here brief" value={brief} max={12_000} onChange={setBrief} rows={6} />
        <label className="field">
          <span className="field-label">Owner</span>
          <select className="field-input" value={owner} onChange={(e) => setOwner(e.target.value)}>
            <option value="">Not assigned</option>
            {people.map((p) => (
              <option key={p.user_id} value={p.user_id}>
                {p.name}
              </option>
            ))}
          </select>
        </label>
        <TextField label="Target date" type="date" value={day} onChange={(e) => setDay(e.target.value)} />
        <label className="field">
          <span className="field-label">Status</span>
          <select className="field-input" value={state} onChange={(e) => setState(e.target.value)}>
            <option value="active">Active</option>
            <option value="paused">Paused</option>
            <option value="completed">Completed</option>
          </select>
        </label>
      </div>
      <ErrorLine error={error} />
    </Dialog>
  );
}

export function DecisionDialog({ spaceId, decision, onClose, onSaved }: { spaceId: string; decision: Decision | null; onClose(): void; onSaved(): void }) {
  const [title, setTitle] = useState(decision?.title ?? "");
  const [body, setBody] = useState(decision?.body ?? "");
  const [state, setState] = useState<Decision["state"]>(decision?.state ?? "proposed");
  const { busy, error, save } = useSave(() => {
    onSaved();
    onClose();
  });
  const path = `/spaces/${encodeURIComponent(spaceId)}/decisions`;
  const submit = () =>
    save(() => {
      const fields = { title: title.trim(), body, state };
      return decision ? apiPut(path + "/" + encodeURIComponent(decision.id), fields) : apiPost(path, fields);
    });
  return (
    <Dialog
      title={decision ? "Edit decision" : "Record a decision"}
      onClose={onClose}
      actions={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button onClick={() => void submit()} disabled={!title.trim()} loading={busy}>
            Save decision
          </Button>
        </>
      }
    >
      <div className="stack gap-3">
        <TextField label="Title" value={title} maxLength={200} onChange={(e) => setTitle(e.target.value)} />
        <TextArea label="Reasoning" value={body} max={12_000} onChange={setBody} rows={5} />
        <label className="field">
          <span className="field-label">Status</span>
          <select className="field-input" value={state} onChange={(e) => setState(e.target.value as Decision["state"])}>
            <option value="proposed">Proposed</option>
            <option value="decided">Decided</option>
            <option value="superseded">Superseded</option>
          </select>
        </label>
        <p className="quiet-note">Visible to everyone on the parent workspace.</p>
      </div>
      <ErrorLine error={error} />
    </Dialog>
  );
}

export function AgentBriefDialog({ spaceId, agentId, current, onClose, onSaved }: { spaceId: string; agentId: string; current: string; onClose(): void; onSaved(): void }) {
  const [instructions, setInstructions] = useState(current);
  const { busy, error, save } = useSave(() => {
    onSaved();
    onClose();
  });
  return (
    <Dialog
      title="Agent brief for this Space"
      onClose={onClose}
      actions={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button
            loading={busy}
            onClick={() => void save(() => apiPut(`/spaces/${encodeURIComponent(spaceId)}/agents/${encodeURIComponent(agentId)}`, { instructions }))}
          >
            Save brief
          </Button>
        </>
      }
    >
      <p className="quiet-note">The agent uses this brief when working in this Space. It does not expand its access or enable a watcher automatically.</p>
      <TextArea label="Agent instructions" value={instructions} max={12_000} onChange={setInstructions} rows={6} />
      <ErrorLine error={error} />
    </Dialog>
  );
}

export interface SpaceBackgroundDialogProps {
  spaceId: string;
  saved: string | null;
  workspaceBackground: string | null;
  onClose(): void;
  onSaved(): void;
}

export function SpaceBackgroundDialog({ spaceId, saved, workspaceBackground, onClose, onSaved }: SpaceBackgroundDialogProps) {
  const [error, setError] = useState<string | null>(null);
  const put = async (background: string | null) => {
    try {
      await apiPut(`/spaces/${encodeURIComponent(spaceId)}/background`, { background });
      onSaved();
      return null;
    } catch {
      return "That background did not save.";
    }
  };
  return (
    <Dialog title="Space chat background" onClose={onClose} actions={<Button onClick={onClose}>Done</Button>}>
      <p className="quiet-note">Choose a background for this Space. Other Spaces keep their own choice.</p>
      {saved === null ? (
        <p className="quiet-note">Using workspace background</p>
      ) : (
        <Button variant="secondary" size="sm" onClick={async () => setError(await put(null))}>
          Use workspace background
        </Button>
      )}
      <BackgroundPicker saved={saved} startFrom={workspaceBackground ?? DEFAULT_BACKGROUND} kind="Space" onApply={put} />
      <ErrorLine error={error} />
    </Dialog>
  );
}
