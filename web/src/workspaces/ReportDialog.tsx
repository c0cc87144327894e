import { useId, useState } from "react";
import { ApiError } from "../app/api/errors.js";
import { apiPost } from "../app/api/request.js";
import { Button, Dialog, useToast } from "../app/ui/index.js";
import "./workspaces.css";

export const REPORT_NOTE_LIMIT = 1000;
export const TRY_AGAIN = "Something went wrong. Try again.";

export const reportReasons = [
  { key: "illegal", label: "Something illegal" },
  { key: "minors", label: "Sexual content involving anyone under 18" },
  { key: "sexual", label: "Pornography or sexually explicit content" },
  { key: "non_consensual", label: "Shared without the person's consent" },
  { key: "harassment", label: "Threats, harassment or hate" },
  { key: "fraud", label: "Fraud or pretending to be someone" },
  { key: "ip", label: "Someone else's work used without the right" },
  { key: "malware", label: "Malware, hacking or spam" },
  { key: "circumvention", label: "Getting around limits" },
  { key: "other", label: "Something else" },
] as const;

export type ReportReason = (typeof reportReasons)[number]["key"];

export interface ReportDialogProps {
  /** The workspace's id. */
  project: string;
  targetType: "project" | "message";
  targetId: string;
  onClose(): void;
}

export function failureText(failure: unknown): string {
  return failure instanceof ApiError && failure.message ? failure.message : TRY_AGAIN;
}

/** Reports a workspace or a message to Vorpin's staff. */
export function ReportDialog({ project, targetType, targetId, onClose }: ReportDialogProps) {
  const toast = useToast();
  const [reason, setReason] = useState<ReportReason | null>(null);
  const [note, setNote] = useState("");
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const noteId = useId();
  const errorId = useId();

  const send = async () => {
    if (!reason || sending) return;
    setSending(true);
    setError(null);
    try {
      await apiPost("/reports", { project, target_type: targetType, target_id: targetId, reason, note });
      toast("Thank you. We will look at it.");
      onClose();
    } catch (failure) {
      setError(failureText(failure));
      setSending(false);
    }
  };

  return (
    <Dialog
      title={targetType === "project" ? "Report this workspace" : "Report this message"}
      onClose={onClose}
      actions={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button onClick={() => void send()} disabled={!reason} loading={sending}>
            Send report
          </Button>
        </>
      }
    >
      <p>What is wrong? Only Vorpin's staff see this. The person is not told it was you.</p>
      <fieldset className="report-reasons stack gap-2 unpadded" aria-describedby={error ? errorId : undefined}>
        <legend className="report-legend medium">Reason</legend>
        {reportReasons.map((r) => (
          <label key={r.key} className="report-reason row gap-2">
            <input type="radio" name="report-reason" value={r.key} checked={reason === r.key} onChange={() => setReason(r.key)} required />
            {r.label}
          </label>
        ))}
      </fieldset>
      <div className="field">
        <label className="field-label" htmlFor={noteId}>
          Anything we should know (optional)
        </label>
        <textarea
          id={noteId}
          className="field-input report-note resize-y"
          maxLength={REPORT_NOTE_LIMIT}
          value={note}
          onChange={(event) => setNote(event.target.value.slice(0, REPORT_NOTE_LIMIT))}
        />
      </div>
      {error ? (
        <p className="field-error" id={errorId} role="alert">
          {error}
        </p>
      ) : null}
    </Dialog>
  );
}
