// The main window's meeting page for a call it handed to its own window.
import { useNavigate } from "react-router";
import { Button } from "../../app/ui/index.js";
import { useLiveCall } from "../call/LiveCallProvider.js";

export function ReleasedNotice({ meetingId, onTransfer }: { meetingId: string; onTransfer(): void }) {
  const live = useLiveCall();
  const navigate = useNavigate();
  if (live.releasedMeeting !== meetingId) return null;
  return (
    <div className="meeting-released" role="status">
      <p>Your call is in its own window.</p>
      <Button onClick={onTransfer}>Transfer call here</Button>
      <Button variant="secondary" onClick={() => void navigate(live.lastPlace() ?? "/")}>Back to chat</Button>
    </div>
  );
}
