import { useMemo, useState } from "react";
import { Link, useLocation, useNavigate } from "react-router";
import { useAuth } from "../../app/accounts/index.js";
import { apiPost, apiRequest, useApiData } from "../../app/api/index.js";
import { AppFrame, workspaceRef } from "../../app/chrome/index.js";
import { useProjectList } from "../../app/workspaces/index.js";
import { Button, TextField, useToast } from "../../app/ui/index.js";
import { errorText, SOMETHING_WRONG } from "../errorText.js";
import type { Workspace } from "../types.js";
import { DescriptionWriter } from "./DescriptionWriter.js";
import { applyStarter, initialsOf, NAME_PLACEHOLDERS, type Starter, starterSummary, type WorkspaceColour } from "./rules.js";
import { StepList } from "./StepList.js";
import { TileEditor } from "./TileEditor.js";
import { VisibilityChooser } from "./VisibilityChooser.js";
import "../agents/agents.css";
import "./setup.css";

export const MAIN_SPACE_HINT = "Start with Main, or give your first Space its own name. You can change it later.";

export function summaryLine(name: string, visibility: "private" | "public"): string {
  return (name.trim() || "This workspace") + (visibility === "public" ? " will be public. Anyone can read it." : " will be private. Only invited people can see it.");
}

/** "/new": the first of three steps, the workspace itself. */
export function NewWorkspacePage() {
  const { state } = useAuth();
  const { refresh } = useProjectList();
  const navigate = useNavigate();
  const toast = useToast();
  const welcome = new URLSearchParams(useLocation().search).has("welcome");
  const placeholder = useMemo(() => NAME_PLACEHOLDERS[Math.floor(Math.random() * NAME_PLACEHOLDERS.length)]!, []);
  const starters = useApiData(() => apiRequest<{ starters: Starter[] }>("/starters"), []);

  const [starter, setStarter] = useState<Starter | null>(null);
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [color, setColor] = useState<WorkspaceColour>("marmalade");
  const [initials, setInitials] = useState<string | null>(null);
  const [mainSpace, setMainSpace] = useState("Main");
  const [visibility, setVisibility] = useState<"private" | "public">("private");
  const [discoverable, setDiscoverable] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const shownInitials = initials ?? initialsOf(name);
  const firstName = state.status === "signedIn" ? state.me.name.split(/\s+/)[0] : "";

  const choose = (next: Starter | null) => {
    const draft = applyStarter({ name, description, color }, starter, next);
    setName(draft.name);
    setDescription(draft.description);
    setColor(draft.color);
    setStarter(next);
  };

  const submit = async () => {
    if (!name.trim() || !mainSpace.trim() || busy) return;
    setBusy(true);
    setError(null);
    try {
      const { project } = await apiPost<{ project: Workspace }>("/projects", {
        name: name.trim(),
        main_space_name: mainSpace.trim(),
        initials: shownInitials,
        color,
        visibility,
        discoverable: visibility === "public" && discoverable,
        invites: [],
        description,
        ...(starter ? { starter: starter.key } : {}),
      });
      refresh();
      toast(project.name + " is ready.");
      navigate(`/p/${workspaceRef(project)}/setup?step=agent`, { replace: true });
    } catch (failure) {
      setError(errorText(failure, SOMETHING_WRONG));
      setBusy(false);
    }
  };

  return (
    <AppFrame>
      <div className="page-column setup-page gap-4">
        <Link to="/" className="quiet text-14">
          Your workspaces
        </Link>
        <StepList current={1} />
        {welcome ? (
          <p className="flush rounded-lg pad-3-4 bg-marmalade-tint text-marmalade">
            {"Welcome to Vorpin" + (firstName ? ", " + firstName : "") + ". Three quick steps: your workspace, an AI teammate and your team. Skip anything you like."}
          </p>
        ) : null}
        <h1 className="screen-title wizard-heading">Start a workspace</h1>
        <form
          className="stack gap-4"
          onSubmit={(event) => {
            event.preventDefault();
            void submit();
          }}
        >
          {starters.data && starters.data.starters.length > 0 ? (
            <fieldset className="starter-choice grid gap-2 flush unpadded">
              <legend className="field-label">Start from</legend>
              <label className={starter === null ? "starter flex items-start gap-2 pointer bg-surface rounded-lg pad-3-4 is-chosen" : "starter flex items-start gap-2 pointer bg-surface rounded-lg pad-3-4"}>
                <input type="radio" name="starter" checked={starter === null} onChange={() => choose(null)} />
                <span>
                  <strong>Empty workspace</strong>
                  <span className="quiet-note">Start with nothing and set it up your way.</span>
                </span>
              </label>
              {starters.data.starters.map((s) => (
                <label key={s.key} className={starter?.key === s.key ? "starter flex items-start gap-2 pointer bg-surface rounded-lg pad-3-4 is-chosen" : "starter flex items-start gap-2 pointer bg-surface rounded-lg pad-3-4"}>
                  <input type="radio" name="starter" checked={starter?.key === s.key} onChange={() => choose(s)} />
                  <span>
                    <strong>{s.name}</strong>
                    <span className="quiet-note">{s.blurb}</span>
                  </span>
                </label>
              ))}
            </fieldset>
          ) : null}
          {starter ? <p className="quiet-note">{starterSummary(starter)}</p> : null}

          <div className="name-row flex gap-3">
            <TileEditor initials={shownInitials} color={color} onColor={setColor} onInitials={setInitials} />
            <TextField label="What are you making?" className="name-field" value={name} maxLength={60} placeholder={placeholder} onChange={(e) => setName(e.target.value)} />
          </div>

          <DescriptionWriter id="new-description" value={description} onChange={setDescription} name={name} />
          <p className="quiet-note">Optional. You can change it later from the workspace's settings or its home page.</p>

          <div className="field">
            <TextField label="First Space name" value={mainSpace} maxLength={60} onChange={(e) => setMainSpace(e.target.value)} />
            <p className="quiet-note">{MAIN_SPACE_HINT}</p>
          </div>

          <VisibilityChooser visibility={visibility} discoverable={discoverable} onVisibility={setVisibility} onDiscoverable={setDiscoverable} />

          <p className="flush medium">{summaryLine(name, visibility)}</p>
          {error ? (
            <p className="form-error" role="alert">
              {error}
            </p>
          ) : null}
          <div className="toolbar gap-3">
            <Button type="submit" size="lg" disabled={!name.trim() || !mainSpace.trim()} loading={busy}>
              Next: your agent
            </Button>
          </div>
        </form>
      </div>
    </AppFrame>
  );
}
