// "Where should this report go?": keep writing, post it here, or open it privately.
import { Button } from "../../app/ui/Button.js";
import { Dialog } from "../../app/ui/Dialog.js";

export function FeedbackQuestion({ withExtras, onKeep, onSendHere, onOpenPrivate }: {
  /** A reply or files are part of the draft. */
  withExtras: boolean;
  onKeep(): void;
  onSendHere(): void;
  onOpenPrivate(): void;
}) {
  return (
    <Dialog
      title="Where should this report go?"
      compact
      onClose={onKeep}
      actions={
        <>
          <Button variant="ghost" onClick={onKeep}>Keep editing</Button>
          <Button variant="secondary" onClick={onSendHere}>Send to this chat</Button>
          <Button onClick={onOpenPrivate}>Open private Feedback</Button>
        </>
      }
    >
      <p>Open an editable draft for Vorpin support, or post your message in this chat.</p>
      {withExtras ? <p className="quiet text-13">Only your typed text goes into Feedback. Your original draft, including any reply or attachments, stays here.</p> : null}
    </Dialog>
  );
}
