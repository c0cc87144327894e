import { useEffect, useId, useState } from "react";
import { clock, useApiData } from "../../app/api/index.js";
import { Button, Dialog } from "../../app/ui/index.js";
import { staffApi } from "../api.js";
import { changeError, ReasonDialog } from "../pieces.js";

const SENTENCES = {
  remove: {
    done: "Permanent cleanup completed. The sign-in, owned workspaces and their stored files have been removed.",
    retry: "Account access is disabled. Cleanup hit an external-service failure and will retry automatically. This is not marked complete.",
    running: "Account access is disabled. Permanent cleanup is running in the background.",
  },
  reset: {
    done: "Reviewer reset completed. The demo workspaces are erased; the sign-in is kept.",
    retry: "Reviewer reset hit an external-service failure and will retry automatically. This is not marked complete.",
    running: "Reviewer reset is running in the background. The sign-in is kept.",
  },
};

export function AccountRemovalDialog({ personId, name, mode, onClose, onStarted }: {
  personId: string; name: string; mode: "remove" | "reset"; onClose(): void; onStarted(): void;
}) {
  const review = useApiData(() => staffApi.removal(personId, mode), [personId, mode]);
  const [typed, setTyped] = useState("");
  const [started, setStarted] = useState(false);
  const fieldId = useId();
  const r = review.data;
  const status = started || (r?.removal ?? null) !== null;

  // While the status shows, ask again every 5 seconds until the cleanup is complete.
  const complete = !!r?.removal?.completed_at;
  const { reload } = review;
  useEffect(() => {
    if (!status || complete) return;
    const timer = clock().setTimeout(reload, 5000);
    return () => clock().clearTimeout(timer);
  }, [status, complete, reload, r]);

  if (review.error && !r) {
    return (
      <Dialog title="Account removal unavailable" onClose={onClose} actions={<Button onClick={onClose}>Close</Button>}>
        <p className="staff-error text-vor text-13" role="alert">{review.error.message}</p>
      </Dialog>
    );
  }
  if (status && r) {
    const s = SENTENCES[mode];
    const text = r.removal?.completed_at ? s.done : r.removal?.needs_retry ? s.retry : s.running;
    return (
      <Dialog
        title={mode === "remove" ? "Account removal" : "Reviewer reset"}
        onClose={onClose}
        actions={<><Button variant="secondary" onClick={review.reload}>Refresh status</Button><Button onClick={onClose}>Close</Button></>}
      >
        <p role="status">{text}</p>
        <p className="staff-quiet quiet text-13">You can close this window; cleanup continues.</p>
      </Dialog>
    );
  }
  return (
    <ReasonDialog
      title={mode === "remove" ? "Permanently remove " + name + "?" : "Reset reviewer demo?"}
      confirm={mode === "remove" ? "Remove account and workspaces" : "Reset demo; keep sign-in"}
      danger
      closeOnConfirm={false}
      onClose={onClose}
      extra={
        r ? (
          <div className="staff-removal grid gap-2">
            <p><strong>{r.projects.length + " owned workspaces will be erased"}</strong></p>
            {r.projects.length ? (
              <ul className="staff-plain-list bare-list grid gap-1-5">{r.projects.map((w) => <li key={w.id}>{w.name} <span className="staff-quiet quiet text-13">{w.short_id}</span></li>)}</ul>
            ) : null}
            <div className="field">
              <label className="field-label" htmlFor={fieldId}>{"Type " + r.confirmation + " to confirm"}</label>
              <input id={fieldId} className="field-input" value={typed} onChange={(e) => setTyped(e.target.value)} autoComplete="off" />
            </div>
          </div>
        ) : <p className="staff-quiet quiet text-13">Loading the account review…</p>
      }
      onConfirm={async (reason) => {
        if (!r) throw new Error("Wait for the account review to load.");
        if (typed.trim() !== r.confirmation) throw new Error("Type the account email or ID exactly as shown.");
        try {
          await staffApi.change("POST", "/people/" + encodeURIComponent(personId) + (mode === "remove" ? "/remove" : "/review-reset"),
            { reason, confirmation: typed.trim(), project_ids: r.projects.map((w) => w.id) });
        } catch (e) {
          throw new Error(changeError(e));
        }
        setStarted(true);
        review.reload();
        onStarted();
      }}
    />
  );
}
