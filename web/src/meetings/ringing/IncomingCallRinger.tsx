// A call ringing for this tab's account: one ring per attempt, until it is
// answered, declined, stopped, or runs out; "ringing" is confirmed to the
// caller once.
import { useEffect, useMemo, useRef, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { apiPost, clock } from "../../app/api/index.js";
import { isCallWindow } from "../../app/chrome/callWindow.js";
import { callAttemptFilter, sameCallAttempt, useRealtime } from "../../app/realtime/index.js";
import { useIncomingRing } from "../../app/sound/index.js";
import { Avatar, Button, Dialog, Spinner } from "../../app/ui/index.js";
import { useLiveCall } from "../call/LiveCallProvider.js";
import { callAttention } from "./callAttention.js";
import { answerAddress, onMeetingPage, ringOf, type Ring } from "./ringRules.js";
import "./ringing.css";

/** How long "Connecting…" waits for the answered call to begin. */
export const CONNECTING_MS = 8000;

function postRing(ring: Ring, state: "ringing" | "declined"): void {
  void apiPost(`/meetings/${encodeURIComponent(ring.meetingId)}/ring`, { state, call_id: ring.callId, attempt_id: ring.attemptId }).catch(() => undefined);
}

export function IncomingCallRinger() {
  const live = useLiveCall();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const filter = useMemo(() => callAttemptFilter(), []);
  const [ring, setRing] = useState<Ring | null>(null);
  const [connecting, setConnecting] = useState<Ring | null>(null);
  const confirmed = useRef<Ring | null>(null);

  useRealtime((frame) => {
    if (frame.type === "call.ringing") {
      const end = filter.accept(frame);
      const next = end === null ? null : ringOf(frame, end);
      if (next) setRing(next);
    } else if (frame.type === "call.stop") {
      filter.stop(frame);
      setRing((r) => (r && sameCallAttempt({ type: "call.ringing", meeting_id: r.meetingId, attempt_id: r.attemptId ?? undefined, call_id: r.callId ?? undefined }, frame) ? null : r));
    }
  });

  const status = live.call.status;
  const inThatCall = !!ring && live.session?.meetingId === ring.meetingId && (status === "connecting" || status === "live");
  const here = !!ring && onMeetingPage(pathname, ring.meetingId);
  // A ring for the call this page is in, or whose page is open, ends at once.
  useEffect(() => {
    if (ring && (inThatCall || here)) setRing(null);
  }, [ring, inThatCall, here]);

  useEffect(() => {
    if (!ring) return;
    const on = clock();
    const left = ring.end - on.now();
    if (left <= 0) {
      setRing(null);
      return;
    }
    if (confirmed.current !== ring) {
      confirmed.current = ring;
      postRing(ring, "ringing");
    }
    const t = on.setTimeout(() => setRing((r) => (r === ring ? null : r)), left);
    return () => on.clearTimeout(t);
  }, [ring]);

  const accept = (audioOnly: boolean) => {
    const r = ring;
    setRing(null);
    if (!r || clock().now() >= r.end) return;
    setConnecting(r);
    void navigate(answerAddress(r, pathname, audioOnly));
  };
  const acceptRef = useRef(accept);
  acceptRef.current = accept;

  useEffect(() => {
    if (!ring) return;
    return callAttention(ring, () => acceptRef.current(false));
  }, [ring]);

  // "Connecting…" stays until the answered call begins, at most eight seconds.
  const begun = !!connecting && live.session?.meetingId === connecting.meetingId && (status === "connecting" || status === "live");
  useEffect(() => {
    if (!connecting) return;
    if (begun) return setConnecting(null);
    const on = clock();
    const t = on.setTimeout(() => setConnecting(null), CONNECTING_MS);
    return () => on.clearTimeout(t);
  }, [connecting, begun]);

  const ringing = !!ring && !inThatCall && !here;
  useIncomingRing(ringing);
  // "Accept" takes the focus from the dialog's first button.
  useEffect(() => {
    if (ringing) document.querySelector<HTMLElement>(".ring-accept")?.focus();
  }, [ringing, ring]);
  if (isCallWindow()) return null;

  if (ringing && ring) {
    const decline = () => {
      postRing(ring, "declined");
      setRing(null);
    };
    return (
      <Dialog alert compact title={ring.voice ? "Incoming voice call" : "Incoming video call"} onClose={() => setRing(null)}
        actions={<>
          <Button variant="secondary" className="ring-decline" onClick={decline}>Decline</Button>
          {!ring.voice ? <Button variant="secondary" onClick={() => accept(true)}>Audio</Button> : null}
          <Button className="ring-accept" onClick={() => accept(false)}>Accept</Button>
        </>}>
        <div className="ring-caller row" data-ring-meeting={ring.meetingId}>
          <Avatar name={ring.caller.name} src={ring.caller.avatar_url} userId={ring.caller.id} size={56} />
          <div>
            <p className="text-18 semibold">{ring.caller.name}</p>
            {ring.chat && ring.chat !== "A direct call" ? <p className="ring-chat text-14">{ring.chat}</p> : null}
          </div>
        </div>
      </Dialog>
    );
  }
  if (connecting) {
    return (
      <div className="ring-connecting row fixed rounded-pill text-14" role="status">
        <Avatar name={connecting.caller.name} src={connecting.caller.avatar_url} userId={connecting.caller.id} size={40} />
        <span>{connecting.caller.name}</span>
        <Spinner />
        <span>Connecting…</span>
      </div>
    );
  }
  return null;
}
