import { useState } from "react";
import { Link, useNavigate } from "react-router";
import { apiPost } from "../../app/api/index.js";
import { workspaceRef } from "../../app/chrome/index.js";
import { Button, TextField } from "../../app/ui/index.js";
import { useProject } from "../context.js";
import { errorText, SOMETHING_WRONG } from "../errorText.js";
import { AgentFace, agentFaceNames } from "./AgentFace.js";
import { AgentKeyStep } from "./AgentKeyStep.js";
import { cleanAgentName, DEFAULT_MESSAGE_LIMIT, isReservedName, isValidAgentName, MESSAGE_LIMIT_MAX, parseMessageLimit } from "./rules.js";
import type { WizardSetup } from "./types.js";
import { isPaid, keyModeText, vorpinAvailable, vorpinTag, vorpinText } from "./wizardTexts.js";
import { useWorkspaceAgents } from "./WorkspaceAgentsProvider.js";
import "./agents.css";

export interface NewAgentWizardProps {
  /** Step 2 of setting up a new workspace. */
  setup?: WizardSetup;
}

type RunMode = "key" | "vorpin";

/** Adds an agent: who it is, then how it runs, on the service's AI or on the person's own key. */
export function NewAgentWizard({ setup }: NewAgentWizardProps) {
  const { view } = useProject();
  const { vorpin, reload } = useWorkspaceAgents();
  const navigate = useNavigate();
  const workspace = view.project.name;
  const ref = workspaceRef(view.project);
  const available = vorpinAvailable(vorpin);

  const [step, setStep] = useState<1 | 2>(1);
  const [face, setFace] = useState(0);
  const [name, setName] = useState(setup ? "TeamBot" : "");
  const [limitText, setLimitText] = useState(String(DEFAULT_MESSAGE_LIMIT));
  const [mode, setMode] = useState<RunMode>(setup && available ? "vorpin" : "key");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const trimmed = name.trim();
  const limit = parseMessageLimit(limitText);
  const ready = isValidAgentName(name) && limit !== null;
  const stepLabel = (n: 1 | 2) => (setup ? "Step " + setup.step + " of " + setup.of : "Step " + n + " of 2");

  const finish = () => {
    reload();
    if (setup) setup.onDone();
    else navigate(`/p/${ref}/chat`);
  };

  const addOnVorpin = async () => {
    if (!ready || busy) return;
    setBusy(true);
    setError(null);
    try {
      await apiPost(`/projects/${encodeURIComponent(view.project.short_id)}/agents`, {
        name: trimmed, face, private_message_limit: limit, run_mode: "vorpin",
      });
      finish();
    } catch (failure) {
      setError(errorText(failure, SOMETHING_WRONG));
      setBusy(false);
    }
  };

  if (step === 2) {
    return (
      <AgentKeyStep
        label={stepLabel(2) + " · Your agent's key"}
        draft={{ name: trimmed, face, limit: limit ?? DEFAULT_MESSAGE_LIMIT }}
        setup={setup}
        onBack={() => setStep(1)}
        onAdded={finish}
      />
    );
  }

  const who = trimmed || "your agent";
  return (
    <div className="page-column agent-wizard gap-4">
      <p className="quiet text-14 medium">{stepLabel(1) + " · Your agent"}</p>
      <h1 className="screen-title wizard-heading">{(setup ? "Add an AI teammate to " : "Add an agent to ") + workspace}</h1>
      <p>
        An agent is a full teammate. It can chat, make and move tasks and track time. Everything it does is labelled and can be undone.
      </p>

      <fieldset className="face-choice stack gap-2 flush unpadded">
        <legend className="field-label">Pick a face</legend>
        <div className="button-row gap-3" role="radiogroup" aria-label="Pick a face">
          {agentFaceNames.map((faceName, i) => (
            <button
              key={faceName}
              type="button"
              role="radio"
              aria-checked={face === i}
              className="face-option focus-ring pointer pad-1"
              onClick={() => setFace(i)}
            >
              <AgentFace face={i} size={48} title={"Blueberry face, " + faceName} />
            </button>
          ))}
        </div>
        <p className="quiet-note">Agents are always Blueberry squircles, so nobody mistakes one for a person.</p>
      </fieldset>

      <div className="field">
        <TextField
          label="Name"
          value={name}
          placeholder="For example TeamBot"
          maxLength={20}
          onChange={(event) => setName(cleanAgentName(event.target.value))}
          error={isReservedName(name) ? "VorBot is reserved for Vorpin. Choose a different bot name." : null}
        />
        <p className="quiet-note">Letters and numbers, no spaces. People @mention it by this name.</p>
      </div>

      <div className="field">
        <TextField
          label="Private messages per request"
          value={limitText}
          inputMode="numeric"
          onChange={(event) => setLimitText(event.target.value)}
          error={limit === null ? "Choose a whole number from 0 to " + MESSAGE_LIMIT_MAX + "." : null}
        />
        <p className="quiet-note">
          {"Choose 0 to " + MESSAGE_LIMIT_MAX + ". Set 0 to stop outgoing private messages. The agent can still reply in the current chat."}
        </p>
      </div>

      <fieldset className="run-modes stack gap-2 flush unpadded">
        <legend className="panel-title semibold">{"How should " + who + " run?"}</legend>
        <label className={mode === "key" ? "run-mode flex items-start gap-3 pointer bg-surface rounded-lg pad-4 is-chosen" : "run-mode flex items-start gap-3 pointer bg-surface rounded-lg pad-4"}>
          <input type="radio" name="run-mode" checked={mode === "key"} onChange={() => setMode("key")} />
          <span className="stack gap-1">
            <span className="semibold">
              Bring your own key <span className="run-mode-tag bg-subtle rounded-pill quiet text-12 medium">Every plan</span>
            </span>
            <span className="quiet-note">{keyModeText(trimmed, !!setup)}</span>
          </span>
        </label>
        <label className={mode === "vorpin" ? "run-mode flex items-start gap-3 pointer bg-surface rounded-lg pad-4 is-chosen" : "run-mode flex items-start gap-3 pointer bg-surface rounded-lg pad-4"} aria-disabled={!vorpin.switched_on || undefined}>
          <input type="radio" name="run-mode" checked={mode === "vorpin"} disabled={!vorpin.switched_on} onChange={() => setMode("vorpin")} />
          <span className="stack gap-1">
            <span className="semibold">
              Use a Vorpin agent <span className="run-mode-tag bg-subtle rounded-pill quiet text-12 medium">{vorpinTag(vorpin)}</span>
            </span>
            <span className="quiet-note">{vorpinText(vorpin)}</span>
          </span>
        </label>
      </fieldset>

      <div className="toolbar gap-3">
        {mode === "vorpin" && !isPaid(vorpin) && !vorpin.free ? (
          <>
            <p className="quiet-note">Vorpin agents come with Basic and Pro.</p>
            <Link className="button button-primary button-md" to={`/p/${ref}/upgrade?plan=pro`}>
              See plans
            </Link>
          </>
        ) : mode === "vorpin" ? (
          <Button onClick={() => void addOnVorpin()} disabled={!ready} loading={busy}>
            {"Add " + (trimmed || "the agent") + " to " + workspace}
          </Button>
        ) : (
          <Button onClick={() => setStep(2)} disabled={!ready}>
            Next: connect your key
          </Button>
        )}
        {setup ? (
          <Button variant="ghost" onClick={setup.onSkip}>
            Skip for now
          </Button>
        ) : (
          <Link to={`/p/${ref}/people`}>Team</Link>
        )}
      </div>
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
      {setup ? <p className="quiet-note">You can add an agent, or bring your own key, any time from Team, Add an agent.</p> : null}
    </div>
  );
}
