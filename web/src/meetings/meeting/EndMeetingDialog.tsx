import { useState } from "react";
import { ApiError, apiPost } from "../../app/api/index.js";
import { Button, Dialog } from "../../app/ui/index.js";

export interface EndMeetingDialogProps {
  meetingId: string;
  onClose(): void;
  /** The service ended it: leave any call of it and load the page again. */
  onEnded(): void;
}

/**
 * Ends the meeting for everyone. A refusal is shown and nothing else happens:
 * treating it as ended would leave the page saying so while the call goes on.
 */
export function EndMeetingDialog({ meetingId, onClose, onEnded }: EndMeetingDialogProps) {
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const end = async () => {
    setBusy(true);
    setProblem(null);
    try {
      await apiPost(`/meetings/${meetingId}/end`);
      onEnded();
    } catch (e) {
      setProblem(e instanceof ApiError && e.message ? e.message : "The meeting could not be ended. Try again.");
      setBusy(false);
    }
  };
  return (
    <Dialog alert
      compact
      title="End the meeting for everyone?"
      onClose={() => !busy && onClose()}
      actions={
        <>
          <Button variant="secondary" disabled={busy} onClick={onClose}>Keep it going</Button>
          <Button variant="dark" loading={busy} onClick={() => void end()}>End meeting</Button>
        </>
      }
    >
      <p>Anyone still in it is taken out of the call. The chat and notes stay.</p>
      {problem ? <p className="meetings-problem" role="alert">{problem}</p> : null}
    </Dialog>
  );
}
