// The staff console's small shared pieces: the reason dialog, tiles, badges,
// record dates and the debounced search text.
import { type ReactNode, useEffect, useId, useState } from "react";
import { ApiError } from "../app/api/index.js";
import { Button, Dialog } from "../app/ui/index.js";

export const REASON_MAX = 500;

/** A failed change's text: the service's own message, else a fixed one. */
export function changeError(error: unknown, fallback = "That did not work. Try again."): string {
  return error instanceof ApiError && error.message ? error.message : fallback;
}

export interface ReasonDialogProps {
  title: string;
  intro?: ReactNode;
  confirm: string;
  danger?: boolean;
  extra?: ReactNode;
  closeOnConfirm?: boolean;
  onConfirm(reason: string): Promise<unknown>;
  onClose(): void;
}

/** Every staff change goes through here: nothing is sent without a reason for the staff log. */
export function ReasonDialog({ title, intro, confirm, danger = false, extra, closeOnConfirm = true, onConfirm, onClose }: ReasonDialogProps) {
  const [reason, setReason] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const id = useId();
  const trimmed = reason.trim();
  const ready = trimmed.length > 0 && trimmed.length <= REASON_MAX;
  const submit = async () => {
    if (!ready || busy) return;
    setBusy(true);
    setError(null);
    try {
      await onConfirm(trimmed);
      setBusy(false);
      if (closeOnConfirm) onClose();
    } catch (e) {
      setBusy(false);
      setError(e instanceof Error && e.message ? e.message : "That did not work.");
    }
  };
  return (
    <Dialog
      title={title}
      // A yes-or-no ask ("Suspend Ann?") interrupts as a confirmation; a form ("Give credits") is a plain dialog.
      alert={title.trim().endsWith("?")}
      onClose={() => !busy && onClose()}
      actions={
        <>
          <Button variant="secondary" onClick={onClose} disabled={busy}>Cancel</Button>
          <Button className={danger ? "staff-danger" : undefined} onClick={() => void submit()} disabled={!ready} loading={busy}>{confirm}</Button>
        </>
      }
    >
      {intro ? <p className="staff-dialog-intro">{intro}</p> : null}
      {extra}
      <div className="field">
        <label className="field-label" htmlFor={id}>Why (goes in the staff log)</label>
        <textarea
          id={id}
          className="field-input staff-reason resize-y"
          maxLength={REASON_MAX}
          rows={3}
          placeholder="What happened, and any ticket or report"
          value={reason}
          onChange={(e) => setReason(e.target.value)}
        />
      </div>
      {error ? <p className="staff-error text-vor text-13" role="alert">{error}</p> : null}
    </Dialog>
  );
}

export type Tone = "none" | "vor" | "ok";
export function StatTile({ label, value, sub, tone = "none" }: { label: string; value: ReactNode; sub?: ReactNode; tone?: Tone }) {
  return (
    <div className={"stat-tile min-w-0" + (tone === "none" ? "" : " is-" + tone)}>
      <span className="quiet text-12">{label}</span>
      <strong className="stat-tile-value break-anywhere">{value}</strong>
      {sub ? <span className="quiet text-12">{sub}</span> : null}
    </div>
  );
}

export type BadgeTone = "grey" | "vor" | "ok" | "marmalade" | "agent";
export function StatusBadge({ tone = "grey", children }: { tone?: BadgeTone; children: ReactNode }) {
  return <span className={"status-badge nowrap is-" + tone}>{children}</span>;
}
export const planTone = (plan: string): BadgeTone => (plan === "pro" ? "agent" : plan === "basic" ? "marmalade" : "grey");

function localDateTime(value: string | null | undefined): string {
  if (!value) return "Not recorded";
  const t = Date.parse(value);
  return Number.isNaN(t) ? "Not recorded" : new Date(t).toLocaleString();
}

export function RecordDates({ created, modified, immutable = false }: { created?: string | null; modified?: string | null; immutable?: boolean }) {
  return (
    <span className="record-dates inline-flex wrap quiet text-12">
      <span>{"Created: " + localDateTime(created)}</span>
      <span>{immutable ? "Immutable record" : "Modified: " + localDateTime(modified)}</span>
    </span>
  );
}

/** The typed text and, 250 ms after the last change, its trimmed form. */
export function useDebouncedQuery(initial = ""): { text: string; setText(text: string): void; q: string } {
  const [text, setText] = useState(initial);
  const [q, setQ] = useState(initial.trim());
  useEffect(() => {
    const timer = setTimeout(() => setQ(text.trim()), 250);
    return () => clearTimeout(timer);
  }, [text]);
  return { text, setText, q };
}

/** A load failure in place of what would have been shown. */
export function LoadError({ error }: { error: { message: string } | null }) {
  return error ? <p className="staff-error text-vor text-13" role="alert">{error.message}</p> : null;
}

export function Paging({ offset, shown, onOffset }: { offset: number; shown: number; onOffset(offset: number): void }) {
  if (shown === 0 && offset === 0) return null;
  return (
    <div className="row gap-2 text-13">
      <span>{"Rows " + (shown === 0 ? offset : offset + 1) + "–" + (offset + shown)}</span>
      <Button size="sm" variant="secondary" disabled={offset === 0} onClick={() => onOffset(Math.max(0, offset - 50))}>Previous</Button>
      {shown === 50 ? <Button size="sm" variant="secondary" onClick={() => onOffset(offset + 50)}>Next</Button> : null}
    </div>
  );
}

/** A yes-or-no question before an action that has its reason elsewhere (or none). */
export function ConfirmDialog({ title, text, confirm, danger = true, onConfirm, onClose }: {
  title: string; text: string; confirm: string; danger?: boolean; onConfirm(): Promise<unknown>; onClose(): void;
}) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  return (
    <Dialog
      alert
      title={title}
      compact
      onClose={() => !busy && onClose()}
      actions={
        <>
          <Button variant="secondary" onClick={onClose} disabled={busy}>Cancel</Button>
          <Button
            className={danger ? "staff-danger" : undefined}
            loading={busy}
            onClick={async () => {
              setBusy(true);
              setError(null);
              try {
                await onConfirm();
                onClose();
              } catch (e) {
                setError(e instanceof Error && e.message ? e.message : "That did not work.");
                setBusy(false);
              }
            }}
          >
            {confirm}
          </Button>
        </>
      }
    >
      <p>{text}</p>
      {error ? <p className="staff-error text-vor text-13" role="alert">{error}</p> : null}
    </Dialog>
  );
}
