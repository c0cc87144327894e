import { useState } from "react";
import { Button, Dialog } from "../../app/ui/index.js";
import { roleLabels } from "../roles.js";
import type { Member } from "./types.js";

function useBusy(action: () => Promise<unknown>) {
  const [busy, setBusy] = useState(false);
  const run = async () => {
    setBusy(true);
    try {
      await action();
    } finally {
      setBusy(false);
    }
  };
  return [busy, run] as const;
}

export function RemoveMemberDialog({ member, onClose, onRemove }: { member: Member; onClose(): void; onRemove(): Promise<unknown> }) {
  const [busy, run] = useBusy(onRemove);
  return (
    <Dialog alert
      title={"Remove " + member.name + "?"}
      onClose={onClose}
      compact
      actions={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button onClick={() => void run()} loading={busy}>
            Remove
          </Button>
        </>
      }
    >
      <p>They lose access at once. They can ask to join again only if you invite them.</p>
    </Dialog>
  );
}

export function LeaveDialog({ workspace, onClose, onLeave }: { workspace: string; onClose(): void; onLeave(): Promise<unknown> }) {
  const [busy, run] = useBusy(onLeave);
  return (
    <Dialog alert
      title={"Leave " + workspace + "?"}
      onClose={onClose}
      compact
      actions={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button onClick={() => void run()} loading={busy}>
            Leave
          </Button>
        </>
      }
    >
      <p>You lose access at once. The owner can invite you back.</p>
    </Dialog>
  );
}

export interface HandOverDialogProps {
  workspace: string;
  candidates: Member[];
  onClose(): void;
  onOffer(userId: string): Promise<unknown>;
}

export function HandOverDialog({ workspace, candidates, onClose, onOffer }: HandOverDialogProps) {
  const [chosen, setChosen] = useState(candidates[0]?.user_id ?? "");
  const [busy, run] = useBusy(() => onOffer(chosen));
  return (
    <Dialog alert
      title="Hand over ownership?"
      onClose={onClose}
      actions={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button onClick={() => void run()} loading={busy} disabled={!chosen}>
            Offer ownership
          </Button>
        </>
      }
    >
      <p>
        {"Choose who should own " + workspace + ". Nothing changes until they accept. Then you become a co-owner, and the plan, payment and deleting the workspace are theirs."}
      </p>
      <p>If there is a paid plan, it stops renewing on your card and runs to the end of the month you paid for. The new owner can start their own.</p>
      <label className="field">
        <span className="field-label">New owner</span>
        <select className="field-input" value={chosen} onChange={(e) => setChosen(e.target.value)}>
          {candidates.map((m) => (
            <option key={m.user_id} value={m.user_id}>
              {m.name + " (" + (roleLabels[m.role] ?? m.role) + ")"}
            </option>
          ))}
        </select>
      </label>
    </Dialog>
  );
}
