import { useState } from "react";
import { apiPatch } from "../../app/api/index.js";
import { Button, Dialog, TextField, useToast } from "../../app/ui/index.js";
import { errorText } from "../errorText.js";
import { MESSAGE_LIMIT_MAX, parseMessageLimit } from "./rules.js";
import type { Agent } from "./types.js";

export interface AgentMessageLimitDialogProps {
  agent: Agent;
  onClose(): void;
  /** After a saved change, so the list reloads. */
  onSaved(): void;
}

/** An agent's settings: how many private messages it may send per request. */
export function AgentMessageLimitDialog({ agent, onClose, onSaved }: AgentMessageLimitDialogProps) {
  const toast = useToast();
  const saved = agent.private_message_limit ?? null;
  const [text, setText] = useState(saved === null ? "" : String(saved));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const limit = parseMessageLimit(text);

  const save = async () => {
    if (limit === null || limit === saved) return;
    setBusy(true);
    setError(null);
    try {
      const answer = await apiPatch<{ agent?: Agent }>(`/agents/${encodeURIComponent(agent.id)}`, { private_message_limit: limit });
      if (answer?.agent?.private_message_limit !== limit) {
        setError("The server did not save this limit.");
        setBusy(false);
        return;
      }
      toast("Saved the private message limit for " + agent.name + ".");
      onSaved();
      onClose();
    } catch (failure) {
      setError(errorText(failure, "The limit could not be saved. Try again."));
      setBusy(false);
    }
  };

  return (
    <Dialog
      title={agent.name + " settings"}
      onClose={onClose}
      compact
      actions={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button onClick={() => void save()} disabled={limit === null || limit === saved} loading={busy}>
            Save
          </Button>
        </>
      }
    >
      <TextField
        label="Private messages per request"
        value={text}
        inputMode="numeric"
        onChange={(event) => setText(event.target.value)}
        error={limit === null ? "Choose a whole number from 0 to " + MESSAGE_LIMIT_MAX + "." : null}
      />
      <p className="quiet-note">
        {"Choose 0 to " + MESSAGE_LIMIT_MAX + ". Set 0 to stop outgoing private messages. The agent can still reply in the current chat."}
      </p>
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
    </Dialog>
  );
}
