import { useState } from "react";
import { type AiKey, type AiProvider, addKey, aiProvider, aiProviderLabel, KeyField, listKeys, MIN_KEY_LENGTH, OTHER_ADDRESS_EXAMPLE, ProviderChoice } from "../../account/index.js";
import { apiPost, useApiData } from "../../app/api/index.js";
import { Button, TextField, useToast } from "../../app/ui/index.js";
import { useProject } from "../context.js";
import { errorText, SOMETHING_WRONG } from "../errorText.js";
import type { AgentDraft, WizardSetup } from "./types.js";
import { parseSpendCap, SPEND_CAP_REFUSED } from "./rules.js";

export interface AgentKeyStepProps {
  label: string;
  draft: AgentDraft;
  setup?: WizardSetup;
  onBack(): void;
  onAdded(): void;
}

const sameAddress = (a: string | null, b: string) => (a ?? "").replace(/\/+$/, "") === b.trim().replace(/\/+$/, "");

/** The keys of this provider that the person already added; for another provider, those of the same address. */
export function reusableKeys(keys: readonly AiKey[], provider: AiProvider, address: string): AiKey[] {
  return keys.filter((k) => k.provider === provider && (provider !== "other" || sameAddress(k.base_url, address)));
}

export function canAddWithKey(chosenKey: string, typed: string, provider: AiProvider, address: string): boolean {
  if (chosenKey) return true;
  return typed.length >= MIN_KEY_LENGTH && (provider !== "other" || address.trim() !== "");
}

/** Step 2: the person's own key, pasted (and tested) or one they already added, then the agent on it. */
export function AgentKeyStep({ label, draft, setup, onBack, onAdded }: AgentKeyStepProps) {
  const { view } = useProject();
  const toast = useToast();
  const keys = useApiData(listKeys, []);
  const [provider, setProvider] = useState<AiProvider>("anthropic");
  const [address, setAddress] = useState("");
  const [chosenKey, setChosenKey] = useState("");
  const [typed, setTyped] = useState("");
  const [revealed, setRevealed] = useState(false);
  const [helping, setHelping] = useState(false);
  const [capText, setCapText] = useState("");
  const [stage, setStage] = useState<"idle" | "testing" | "adding">("idle");
  const [tested, setTested] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  const workspace = view.project.name;
  const info = aiProvider(provider);
  const existing = reusableKeys(keys.data?.keys ?? [], provider, address);
  const cap = parseSpendCap(capText);
  const canAdd = canAddWithKey(chosenKey, typed, provider, address) && cap.ok && stage === "idle";
  const agentName = draft.name || "The agent";

  const choose = (next: AiProvider) => {
    setProvider(next);
    setChosenKey("");
  };

  const add = async () => {
    if (!canAdd || !cap.ok) return;
    setError(null);
    let keyId = chosenKey;
    try {
      if (!keyId) {
        setStage("testing");
        const made = await addKey(provider, typed, address);
        keyId = made.key.id;
        setTyped("");
        setTested("Key works. We sent one tiny test message.");
        toast("Key works. We sent one tiny test message.");
        // A second try adds the agent on this key without testing it again.
        setChosenKey(keyId);
        keys.reload();
      }
      setStage("adding");
      await apiPost(`/projects/${encodeURIComponent(view.project.short_id)}/agents`, {
        name: draft.name, face: draft.face, private_message_limit: draft.limit, key_id: keyId, spend_cap_cents: cap.cents,
      });
      onAdded();
    } catch (failure) {
      setError(errorText(failure, SOMETHING_WRONG));
      setStage("idle");
    }
  };

  return (
    <div className="page-column agent-wizard gap-4">
      <p className="quiet text-14 medium">{label}</p>
      <h1 className="screen-title wizard-heading">Connect your key</h1>
      <p>{"A key is a long password your AI provider gives you. It lets " + agentName + " use the account you already have."}</p>

      <div className="field">
        <span className="field-label">Who is your provider?</span>
        <ProviderChoice value={provider} onChange={choose} label="Who is your provider?" />
      </div>
      {provider === "other" ? (
        <TextField label="Its address" value={address} placeholder={OTHER_ADDRESS_EXAMPLE} onChange={(e) => setAddress(e.target.value)} />
      ) : null}

      {existing.length > 0 ? (
        <fieldset className="existing-keys stack gap-2 flush unpadded">
          <legend className="field-label">Use a key you already added</legend>
          <label className="row gap-2 text-15">
            <input type="radio" name="existing-key" checked={chosenKey === ""} onChange={() => setChosenKey("")} />
            Paste a new one
          </label>
          {existing.map((k) => (
            <label key={k.id} className="row gap-2 text-15">
              <input type="radio" name="existing-key" checked={chosenKey === k.id} onChange={() => setChosenKey(k.id)} />
              {aiProviderLabel(k.provider) + " ending " + k.last4}
            </label>
          ))}
        </fieldset>
      ) : null}

      {chosenKey === "" ? (
        <>
          <KeyField label="Paste your key" value={typed} onChange={setTyped} placeholder={info.example} revealed={revealed} />
          <label className="row gap-2 text-15">
            <input type="checkbox" checked={revealed} onChange={(e) => setRevealed(e.target.checked)} />
            Show the key
          </label>
          <button type="button" className="text-button quiet underline" aria-expanded={helping} onClick={() => setHelping(!helping)}>
            Where do I find my key? Show me, step by step
          </button>
          {helping ? (
            <p className="flush bg-subtle rounded-lg pad-3-4 text-14">
              {"Sign in to your account at " + info.where + ". Create a new key, copy it, and paste it here. Keep it to yourself: anyone with it can spend your money."}
              {info.site ? (
                <>
                  {" "}
                  <a href={info.site} target="_blank" rel="noopener noreferrer">
                    {"Open " + info.label}
                  </a>
                </>
              ) : null}
            </p>
          ) : null}
        </>
      ) : null}
      {tested ? <p className="quiet-note">{tested}</p> : null}

      <section className="key-promises stack gap-2" aria-label="What happens to your key">
        <h2 className="panel-title semibold">What happens to your key</h2>
        <ul className="flush quiet text-14">
          <li>It is locked away the moment you save it. Nobody on your team can see it, and you can't read it back either.</li>
          <li>{"It is only used when " + agentName + " is working on a workspace you added it to."}</li>
          <li>Your provider bills you directly. Vorpin never adds a charge on top.</li>
          <li>{"Remove it any time in Your keys. " + agentName + " stops right away."}</li>
        </ul>
      </section>

      <TextField
        label={"Stop " + (draft.name || "it") + " if it spends more than (optional)"}
        value={capText}
        placeholder="For example $20 a month"
        inputMode="decimal"
        onChange={(e) => setCapText(e.target.value)}
        error={cap.ok ? null : SPEND_CAP_REFUSED}
      />
      {setup ? (
        <p className="quiet-note">
          No key yet?{" "}
          <button type="button" className="text-button quiet underline" onClick={setup.onSkip}>
            Skip for now
          </button>{" "}
          and add it later from Team.
        </p>
      ) : null}

      <div className="toolbar gap-3">
        <Button onClick={() => void add()} disabled={!canAdd} aria-busy={stage !== "idle" || undefined}>
          {stage === "testing" ? "Testing your key…" : "Add " + agentName + " to " + workspace}
        </Button>
        <Button variant="secondary" onClick={onBack} disabled={stage !== "idle"}>
          Back
        </Button>
      </div>
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}
