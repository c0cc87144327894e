import { useState } from "react";
import { ApiError, useApiData } from "../app/api/index.js";
import { Button, Dialog, Spinner, TextField, useToast } from "../app/ui/index.js";
import { type AiProvider, aiProvider, aiProviderLabel, aiProviders, MIN_KEY_LENGTH, OTHER_ADDRESS_EXAMPLE } from "./aiProviders.js";
import { KeyField } from "./KeyField.js";
import { type AiKey, addKey, listKeys, removeKey } from "./keys.js";
import "./account.css";

const TRY_AGAIN = "Something went wrong. Try again.";
const message = (failure: unknown, fallback: string) => (failure instanceof ApiError && failure.message ? failure.message : fallback);

export function usedByText(n: number): string {
  if (n === 0) return "Not used by any agent";
  return "Used by " + n + (n === 1 ? " agent" : " agents");
}

export function removalWarning(n: number): string {
  if (n === 0) return "Nothing is using this key.";
  return (
    "Removing this key will pause " + n + " " + (n === 1 ? "agent" : "agents") +
    ". To keep them running, cancel and switch to the replacement key in each agent’s chat model picker first."
  );
}

/** Whether the form may be sent: a key of 8 or more characters and, for another provider, its address. */
export function canSaveKey(provider: AiProvider, key: string, address: string): boolean {
  return key.length >= MIN_KEY_LENGTH && (provider !== "other" || address.trim() !== "");
}

export function ProviderChoice({ value, onChange, label }: { value: AiProvider; onChange(p: AiProvider): void; label: string }) {
  return (
    <div className="button-row" role="group" aria-label={label}>
      {aiProviders.map((p) => (
        <button key={p.key} type="button" className="choice-button" aria-pressed={p.key === value} onClick={() => onChange(p.key)}>
          {p.label}
        </button>
      ))}
    </div>
  );
}

function AddKeyForm({ onDone, onCancel }: { onDone(): void; onCancel(): void }) {
  const toast = useToast();
  const [provider, setProvider] = useState<AiProvider>("anthropic");
  const [address, setAddress] = useState("");
  const [key, setKey] = useState("");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const save = async () => {
    setSaving(true);
    setError(null);
    try {
      await addKey(provider, key, address);
      toast("Key works. We sent one tiny test message.");
      setKey("");
      setAddress("");
      onDone();
    } catch (failure) {
      setError(message(failure, TRY_AGAIN));
    } finally {
      setSaving(false);
    }
  };

  return (
    <form
      className="panel"
      aria-label="Add a key"
      onSubmit={(event) => {
        event.preventDefault();
        if (canSaveKey(provider, key, address) && !saving) void save();
      }}
    >
      <h3 className="panel-title">Add a key</h3>
      <ProviderChoice value={provider} onChange={setProvider} label="Provider" />
      {provider === "other" ? (
        <TextField label="Its address" value={address} placeholder={OTHER_ADDRESS_EXAMPLE} onChange={(e) => setAddress(e.target.value)} />
      ) : null}
      <KeyField label="Paste your key" value={key} onChange={setKey} placeholder={aiProvider(provider).example} />
      <p className="quiet-note">
        It is locked away the moment you save it, and you can't read it back. We send one tiny test message to check it works.
      </p>
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="form-actions">
        <Button variant="secondary" onClick={onCancel} disabled={saving}>
          Cancel
        </Button>
        <Button type="submit" disabled={!canSaveKey(provider, key, address) || saving}>
          {saving ? "Testing your key…" : "Save key"}
        </Button>
      </div>
    </form>
  );
}

function RemoveKeyDialog({ aiKey, onClose, onRemoved }: { aiKey: AiKey; onClose(): void; onRemoved(): void }) {
  const toast = useToast();
  const [busy, setBusy] = useState(false);
  const remove = async () => {
    setBusy(true);
    try {
      await removeKey(aiKey.id);
      toast("Key removed. Any agents still using it were paused.");
      onRemoved();
    } catch (failure) {
      toast(message(failure, "That key couldn't be removed. Try again."));
      setBusy(false);
    }
  };
  return (
    <Dialog alert
      title={"Remove your " + aiProviderLabel(aiKey.provider) + " key?"}
      onClose={onClose}
      compact
      actions={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button onClick={() => void remove()} loading={busy}>
            Remove it
          </Button>
        </>
      }
    >
      <p>{removalWarning(aiKey.agents)}</p>
    </Dialog>
  );
}

/** The "AI keys" tab: the person's own provider keys, added and removed here. */
export function AiKeysPanel() {
  const { data, error, loading, reload } = useApiData(listKeys, []);
  const [adding, setAdding] = useState(false);
  const [removing, setRemoving] = useState<AiKey | null>(null);
  const keys = data?.keys ?? [];

  return (
    <div className="ai-keys stack gap-3">
      {loading && !data ? (
        <div className="panel-loading quiet">
          <Spinner label="Loading keys" />
        </div>
      ) : error && !data ? (
        <p role="alert">{error.message}</p>
      ) : keys.length === 0 ? (
        <p className="quiet-note">You haven't added a key yet. Add one here, or when you add an agent to a workspace.</p>
      ) : (
        <ul className="stack-list key-list">
          {keys.map((k) => (
            <li key={k.id} className="card list-row key-row rounded-lg between pad-3-4">
              <div className="key-row-text flex wrap items-baseline min-w-0 break-anywhere">
                <strong>{aiProviderLabel(k.provider)}</strong>
                <span>{"ending " + k.last4}</span>
                <span className="quiet-note">{usedByText(k.agents) + (k.base_url ? " · " + k.base_url : "")}</span>
              </div>
              <Button variant="secondary" size="sm" onClick={() => setRemoving(k)}>
                Remove
              </Button>
            </li>
          ))}
        </ul>
      )}
      <p className="quiet-note">Only the last four characters of a saved key are visible.</p>
      {keys.length > 0 ? (
        <p className="quiet-note">
          To rotate a key, add its replacement here first. In chat, open each affected agent’s model picker and select the new key under{" "}
          <strong>Run on</strong>. This resets the model to the provider default. Once the old key shows no agents, remove it here and
          revoke it with your provider.
        </p>
      ) : null}
      {adding ? (
        <AddKeyForm
          onCancel={() => setAdding(false)}
          onDone={() => {
            setAdding(false);
            reload();
          }}
        />
      ) : (
        <Button variant="dark" onClick={() => setAdding(true)} className="self-start">
          Add a key
        </Button>
      )}
      {removing ? (
        <RemoveKeyDialog
          aiKey={removing}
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
