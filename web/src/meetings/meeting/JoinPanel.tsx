// Joining from the meeting page: microphone and camera, and a join button that
// stays shut until the meeting opens a minute before its start.
import type { ReactNode } from "react";
import { Button } from "../../app/ui/index.js";
import { meetingOpensAt, opensLabel } from "../list/times.js";
import { useClock } from "../list/useClock.js";
import type { MeetingDetail } from "../room/join.js";

export const JOIN_CLOCK_MS = 5000;

export interface JoinPanelProps {
  detail: MeetingDetail;
  joinedOnce: boolean;
  joining: boolean;
  mic: boolean;
  cam: boolean;
  onMic(on: boolean): void;
  onCam(on: boolean): void;
  onJoin(): void;
  children?: ReactNode;
}

export function JoinPanel({ detail, joinedOnce, joining, mic, cam, onMic, onCam, onJoin, children }: JoinPanelProps) {
  const now = useClock(JOIN_CLOCK_MS);
  const opensAt = meetingOpensAt(detail.meeting);
  const open = opensAt === null || now >= opensAt;
  return (
    <div className="stack gap-3">
      {detail.can_speak ? (
        <div className="meeting-devices flex gap-4" role="group" aria-label="Before you join">
          <label className="meeting-check flex items-start gap-2"><input type="checkbox" checked={mic} onChange={(e) => onMic(e.target.checked)} /> <span>Microphone</span></label>
          <label className="meeting-check flex items-start gap-2"><input type="checkbox" checked={cam} onChange={(e) => onCam(e.target.checked)} /> <span>Camera</span></label>
        </div>
      ) : null}
      <div className="toolbar gap-3">
        <Button size="lg" disabled={!open} loading={open && joining} onClick={onJoin}>
          {open ? (joinedOnce ? "Rejoin" : "Join the meeting") : opensLabel(opensAt!, now)}
        </Button>
        {!open ? <p className="quiet-note">A scheduled meeting opens a minute before it starts.</p> : null}
      </div>
      {children}
    </div>
  );
}
