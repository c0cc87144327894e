import { useId, useState } from "react";
import { ApiError, apiPut } from "../../app/api/index.js";
import { clock } from "../../app/api/clock.js";
import { Button, Dialog } from "../../app/ui/index.js";
import { localTime, timeZone } from "../list/meetingForm.js";
import { shortDateTime } from "../list/times.js";
import { rescheduleProblem } from "./texts.js";

export interface RescheduleDialogProps {
  meetingId: string;
  scheduledFor: string;
  onClose(): void;
  onMoved(): void;
}

/** Moves one occurrence: a new time is reviewed, then confirmed with the time it had. */
export function RescheduleDialog({ meetingId, scheduledFor, onClose, onMoved }: RescheduleDialogProps) {
  const [value, setValue] = useState("");
  const [step, setStep] = useState<"choose" | "confirm">("choose");
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [stale, setStale] = useState(false);
  const id = useId();
  const next = localTime(value);
  const current = Date.parse(scheduledFor);
  const why = value ? rescheduleProblem(next, current, clock().now()) : null;

  const confirm = async () => {
    setBusy(true);
    setProblem(null);
    try {
      await apiPut(`/meetings/${meetingId}/schedule`, { previous_scheduled_for: scheduledFor, scheduled_for: new Date(next).toISOString() });
      onMoved();
    } catch (e) {
      const status = e instanceof ApiError ? e.status : 0;
      if (status === 409 || status === 404) setStale(true);
      setProblem(e instanceof ApiError && e.message ? e.message : "The time could not be changed. Try again.");
      setBusy(false);
    }
  };

  const refresh = () => {
    onMoved();
  };

  return (
    <Dialog
      title="Reschedule meeting"
      onClose={onClose}
      actions={stale ? (
        <Button onClick={refresh}>Close and refresh</Button>
      ) : step === "choose" ? (
        <>
          <Button variant="ghost" onClick={onClose}>Cancel</Button>
          <Button disabled={!value || why !== null} onClick={() => setStep("confirm")}>Review new time</Button>
        </>
      ) : (
        <>
          <Button variant="ghost" onClick={() => setStep("choose")}>Back</Button>
          <Button loading={busy} onClick={() => void confirm()}>Confirm new time</Button>
        </>
      )}
    >
      <div className="meeting-form stack gap-3 min-w-0">
        <p>{"Current time: " + shortDateTime(scheduledFor)}</p>
        {step === "choose" ? (
          <div className="field">
            <label className="field-label" htmlFor={id}>New date and time</label>
            <input id={id} className="field-input" type="datetime-local" value={value} onChange={(e) => setValue(e.target.value)} aria-invalid={why ? true : undefined} />
            {why ? <p className="field-error">{why}</p> : null}
          </div>
        ) : (
          <p><strong>{"Move this meeting to " + shortDateTime(next) + "?"}</strong></p>
        )}
        <p className="quiet-note">{"Time zone: " + timeZone() + ". This changes this occurrence only."}</p>
        <p className="quiet-note">Existing email invitees receive an updated calendar card when email delivery is available. Previously enabled reminders move with the meeting; reminders less than ten minutes away are skipped.</p>
        {problem ? <p className="meetings-problem" role="alert">{problem}</p> : null}
      </div>
    </Dialog>
  );
}
