// The running call in a corner: who is on, the call's state and the few
// controls that matter while working elsewhere.
import { useRef } from "react";
import { useNavigate } from "react-router";
import type { CallPerson } from "../call/callMedia.js";
import { useLiveCall } from "../call/LiveCallProvider.js";
import { Video } from "./Video.js";
import "./minicall.css";

/** A remote screen share, else the last remote speaker, else the first remote person, else me. */
function pick(people: readonly CallPerson[], lastSpeaker: string | null): CallPerson | null {
  const remote = people.filter((p) => !p.isLocal);
  return remote.find((p) => p.screen) ?? remote.find((p) => p.identity === lastSpeaker) ?? remote[0] ?? people[0] ?? null;
}

export function MiniCall({ to }: { to: string }) {
  const { call, session, extras, recorder, hangUp } = useLiveCall();
  const navigate = useNavigate();
  const lastSpeaker = useRef<string | null>(null);
  const speaking = call.people.find((p) => !p.isLocal && p.speaking);
  if (speaking) lastSpeaker.current = speaking.identity;
  const shown = pick(call.people, lastSpeaker.current);
  const video = shown ? shown.screen ?? shown.camera : null;
  const hands = [...extras.hands.values()].filter(Boolean).length + (extras.myHand ? 1 : 0);
  const recorded = call.roomRecording || recorder.state === "recording" || extras.recorded;
  const open = () => void navigate(to);
  return (
    <aside className="mini-call" aria-label={`Call: ${session?.title ?? ""}`}>
      <div className="mini-call-picture" onDoubleClick={open}>
        {video ? <Video track={video} mirror={shown!.isLocal && !shown!.screen} /> : (
          <div className="mini-call-person">
            <span className="mini-call-avatar" aria-hidden="true">{shown?.name.slice(0, 1) ?? "…"}</span>
            <span className="mini-call-name">{shown?.name ?? session?.title}</span>
            <span className="mini-call-status">{session?.voice ? "Voice call" : "On a call"}</span>
          </div>
        )}
        <div className="mini-call-badges">
          {call.status === "connecting" ? <span>Joining…</span> : null}
          {call.reconnecting ? <span>Reconnecting…</span> : null}
          {recorded ? <span>Rec</span> : null}
          {hands > 0 ? <span>{hands} ✋</span> : null}
        </div>
      </div>
      <div className="mini-call-controls">
        {session?.speak && !call.companion ? (
          <>
            <button aria-pressed={call.mic} onClick={() => void call.flip("mic")}>{call.mic ? "Mute" : "Unmute"}</button>
            <button className="mini-call-wide" aria-pressed={call.cam} onClick={() => void call.flip("cam")}>{call.cam ? "Stop video" : "Start video"}</button>
          </>
        ) : null}
        <button onClick={open}>Back to the call</button>
        <button className="mini-call-leave" onClick={hangUp}>Leave the call</button>
      </div>
    </aside>
  );
}
