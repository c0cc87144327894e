// The in-call screen: everyone's tiles, the call's notices, the live
// transcript panel and the controls.
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { Button, cycleFocus, Dialog, DIALOG_FOCUSABLE, focusableIn } from "../../app/ui/index.js";
import { isCallWindow } from "../../app/chrome/callWindow.js";
import type { CallPerson } from "../call/callMedia.js";
import { useLiveCall } from "../call/LiveCallProvider.js";
import { canRecordScreen, savingText } from "../recording/recorder.js";
import { captionTime, groupCaptions } from "../captions/captionGroups.js";
import { DevicePickers } from "./DevicePickers.js";
import { Video } from "./Video.js";
import { recordingNotice } from "../recording/useMeetingRecording.js";

const SERVER_MODE = "While your microphone is on, what you say is turned into text by Vorpin's speech model. Everyone in the meeting sees it, it is saved with the meeting, and the notes afterwards are written from it.";
const BROWSER_MODE = "While your microphone is on, your browser turns what you say into text. Everyone in the meeting sees it, it is saved with the meeting, and the notes afterwards are written from it.";
const STOPPED_MS = 8000;

export const REACTIONS = ["👍", "👏", "😂", "❤️", "🎉", "🤔", "🙏", "👀"];

interface TileProps {
  person: CallPerson;
  hand: boolean;
  reactions: readonly { e: string; id: number }[];
  /** Managers may turn another person's microphone off. */
  onMute?: () => void;
}

function Tile({ person, hand, reactions, onMute }: TileProps) {
  const video = person.screen ?? person.camera;
  return (
    <div className="call-tile" data-identity={person.identity} data-hand={hand ? "up" : undefined}>
      {video ? <Video track={video} mirror={person.isLocal && !person.screen} /> : <div className="call-avatar" aria-hidden="true">{person.name.slice(0, 1)}</div>}
      <div className="call-tile-name">
        {person.name}{person.isLocal ? " (you)" : ""}{!person.micOn ? <span className="call-muted" title="Microphone off"> 🔇</span> : null}
        {person.quality === "poor" ? " · Weak connection" : person.quality === "lost" ? " · Connection lost" : ""}
      </div>
      {hand ? <div className="call-hand">Hand up</div> : null}
      <div className="call-reactions" aria-live="polite">{reactions.map((r) => <span key={r.id}>{r.e}</span>)}</div>
      {onMute ? <div className="call-tile-actions"><button onClick={onMute}>Mute {person.name}</button></div> : null}
    </div>
  );
}

export interface CallRoomProps {
  title: string;
  canManage: boolean;
  onLeave(): void;
  /** Ends the meeting for everyone (managers). */
  onEnd?(): Promise<void>;
  /** Turns another participant's microphone off (managers). */
  onMute?(person: CallPerson): Promise<void>;
}

const failureText = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);

export function CallRoom({ title, canManage, onLeave, onEnd, onMute }: CallRoomProps) {
  const live = useLiveCall();
  const navigate = useNavigate();
  const { call, extras, cc, recorder, recording, session } = live;
  const [panel, setPanel] = useState<"none" | "captions">("none");
  const [more, setMore] = useState(false);
  // The room is modal: focus starts on the first call control, Tab stays inside, and returns where it was after.
  const roomRef = useRef<HTMLElement>(null);
  useEffect(() => {
    const room = roomRef.current!;
    const returnTo = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const bar = room.querySelector(".call-controls");
    (bar && focusableIn(bar, DIALOG_FOCUSABLE)[0] || focusableIn(room, DIALOG_FOCUSABLE)[0])?.focus();
    const onKey = (e: KeyboardEvent) => {
      // A dialog over the room (ending the meeting) keeps its own focus.
      if (e.key !== "Tab" || document.querySelector("[data-vorpin-dialog]")) return;
      e.preventDefault();
      cycleFocus(focusableIn(room, DIALOG_FOCUSABLE), document.activeElement, e.shiftKey ? -1 : 1);
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      if (returnTo?.isConnected) returnTo.focus();
    };
  }, []);
  const [ending, setEnding] = useState<"no" | "asking" | "busy">("no");
  const [manageProblem, setManageProblem] = useState<string | null>(null);
  // A room recording that stops during the call says so for a while.
  const [stopped, setStopped] = useState(false);
  const wasRecorded = useRef(call.roomRecording);
  useEffect(() => {
    const was = wasRecorded.current;
    wasRecorded.current = call.roomRecording;
    if (!was || call.roomRecording || call.status !== "live") return;
    setStopped(true);
    const t = setTimeout(() => setStopped(false), STOPPED_MS);
    return () => clearTimeout(t);
  }, [call.roomRecording, call.status]);
  const [, tick] = useState(0);
  useEffect(() => {
    const t = setInterval(() => tick((n) => n + 1), 1000);
    return () => clearInterval(t);
  }, []);
  const now = Date.now();
  const hands = [...extras.hands.values()].filter(Boolean).length + (extras.myHand ? 1 : 0);
  const notice = recordingNotice(recording.info);
  // The room records meetings that keep a transcript; the device records where the room does not.
  const roomRecordable = !!recording.info?.can_manage && recording.info.available && !!session?.transcript && !session.calledFrom;
  // Guests never record.
  const locallyRecordable = !session?.guest && (!!session?.calledFrom || !session?.transcript || !recording.info?.available || recorder.state !== "idle");
  // A call from a chat between two people has nobody else to end it for.
  const endable = canManage && !!onEnd && !(session?.calledFrom && call.people.length <= 2);
  const mute = (p: CallPerson) => {
    setManageProblem(null);
    onMute?.(p).catch((e: unknown) => setManageProblem(failureText(e, `${p.name ? p.name + "'s" : "Their"} microphone could not be turned off.`)));
  };
  const end = () => {
    setEnding("busy");
    setManageProblem(null);
    onEnd?.().catch((e: unknown) => {
      setEnding("no");
      setManageProblem(failureText(e, "Could not end the meeting. Try again."));
    });
  };
  const starting = recording.busy && recording.info?.state !== "recording";
  const elapsed = recorder.startedAt ? Math.floor((now - recorder.startedAt) / 1000) : 0;

  return (
    <section ref={roomRef} className="call-room" role="dialog" aria-modal="true" aria-label={title}>
      <header className="call-header">
        <h2>{session?.voice ? "Voice call" : title}</h2>
        {recorder.state === "recording" ? <span className="call-badge">Recording {Math.floor(elapsed / 60)}:{String(elapsed % 60).padStart(2, "0")}</span> : null}
        {extras.recorded ? <span className="call-badge">Someone is recording this call</span> : null}
        {call.roomRecording ? <span className="call-badge" data-room-recording="">Recorded</span> : null}
        {hands > 0 ? <span className="call-badge">{hands} {hands === 1 ? "hand" : "hands"} up</span> : null}
      </header>
      {notice ? <p className="call-notice">{notice} Shared sound, video and screens are included.</p> : null}
      <div className="call-lines" aria-live="polite">
        {stopped && !call.roomRecording ? <p className="call-line" role="status">Meeting recording stopped.</p> : null}
        {call.reconnecting ? <p className="call-line">Reconnecting…</p> : null}
        {call.needsMicrophone ? <p className="call-line">Microphone interrupted · <button onClick={() => void call.restoreMicrophone()}>Restore microphone</button></p> : null}
        {call.needsAudio ? <p className="call-line"><button onClick={() => void call.startAudio()}>Enable call sound</button></p> : null}
        {call.problem ? <p className="call-line call-problem">{call.problem}</p> : null}
        {recording.problem ? <p className="call-line call-problem">{recording.problem}</p> : null}
        {recording.info?.state === "failed" || recording.info?.state === "partial" ? <p className="call-line">{recording.info.problem ?? "Part of the meeting could not be recorded."}</p> : null}
        {manageProblem ? <p className="call-line call-problem">{manageProblem}</p> : null}
        {recorder.problem ? <p className="call-line call-problem">{recorder.problem} <button onClick={recorder.clearProblem}>Dismiss</button></p> : null}
        {recorder.state === "saving" ? <p className="call-line">{savingText(recorder.sent, recorder.total, isCallWindow())}</p> : null}
        {live.mutedNotice ? <p className="call-line" data-muted-notice="">{live.mutedNotice}</p> : null}
        {live.board ? (
          <p className="call-line" data-board-offer="">{live.board.name} is sharing the whiteboard{" "}
            <button onClick={() => { const path = live.board!.path; live.dismissBoard(); void navigate(path); }}>Open it</button>{" "}
            <button onClick={live.dismissBoard}>Not now</button></p>
        ) : null}
      </div>
      <div className="call-stage">
        <div className="call-grid">
          {call.people.map((p) => (
            <Tile key={p.identity} person={p} hand={p.isLocal ? extras.myHand : extras.hands.get(p.identity) === true}
              reactions={(extras.reactions.get(p.identity) ?? []).filter((r) => now - r.at < 6500)}
              onMute={canManage && onMute && !p.isLocal && p.micOn ? () => mute(p) : undefined} />
          ))}
        </div>
        {panel === "captions" ? (
          <aside className="call-panel" aria-label="Live transcript">
            <div className="call-panel-head">
              <h3>Live transcript</h3>
              <button className="call-panel-close" onClick={() => setPanel("none")}>Close</button>
            </div>
            {cc.supported ? (
              <label className="call-switch"><input type="checkbox" checked={cc.on} onChange={(e) => cc.setOn(e.target.checked)} /> Turn what I say into text</label>
            ) : <p>Your browser cannot turn speech into text. Chrome, Edge and Safari can. You still see what others say.</p>}
            {cc.problem ? <p className="call-problem">{cc.problem}</p> : null}
            {cc.supported ? <p className="call-note">{cc.mode === "server" ? SERVER_MODE : BROWSER_MODE}</p> : null}
            {cc.lines.length === 0 ? <p className="call-empty">Nothing said yet. Words appear here as people speak, with their microphone on.</p> : null}
            <ol className="call-captions">
              {groupCaptions(cc.lines).map((g) => (
                <li key={g.id}>
                  <div className="call-caption-head"><strong>{g.speaker}</strong> <time>{captionTime(g.at)}</time></div>
                  {g.texts.map((t, i) => <p key={i}>{t}</p>)}
                </li>
              ))}
            </ol>
            {cc.interim ? <p className="call-interim">{cc.interim}</p> : null}
          </aside>
        ) : null}
      </div>
      {more ? (
        <div className="call-more" role="menu">
          <label className="call-switch"><input type="checkbox" checked={call.quiet} onChange={(e) => void call.setQuiet(e.target.checked)} />{" "}
            {!call.quiet ? "Reduce background noise" : call.quietWorks === null ? "Starting noise reduction…" : call.quietWorks ? "Reducing background noise" : "Retry noise reduction"}</label>
          {call.quietWorks === false ? <p className="call-note">The extra noise filter could not start. Standard noise reduction is still on. You can retry.</p> : null}
          <label className="call-switch"><input type="checkbox" disabled={!call.cam} checked={call.blurred} onChange={(e) => void call.blur(e.target.checked)} />{" "}
            {call.blurred ? "Background blurred" : "Blur my background"}{!call.cam ? " (camera off)" : ""}</label>
          {session?.speak && !call.companion ? <DevicePickers call={call} /> : null}
          {endable ? <Button variant="secondary" onClick={() => setEnding("asking")}>End the meeting</Button> : null}
          {roomRecordable ? (
            <Button variant="secondary" disabled={recording.busy} onClick={() => void recording.change(recording.info?.state === "recording" ? "stop" : "start")}>
              {recording.busy ? (starting ? "Starting meeting recording…" : "Saving meeting recording…")
                : recording.info?.state === "recording" ? "Stop meeting recording" : "Start meeting recording"}
            </Button>
          ) : null}
          {locallyRecordable ? (
            recorder.state === "recording" ? <Button variant="secondary" onClick={recorder.stop}>Stop recording</Button>
            : recorder.state === "saving" ? <p>Saving the last recording…</p>
            : (
              <div className="call-record">
                <p>Record on this device</p>
                {canRecordScreen() ? <Button variant="secondary" onClick={() => void recorder.start(true)}>Video and sound</Button> : null}
                <Button variant="secondary" onClick={() => void recorder.start(false)}>Sound only</Button>
                <p className="call-note">Recorded in your browser and saved to the meeting chat and Files when it stops. Everyone sees that it is recording.</p>
              </div>
            )
          ) : null}
        </div>
      ) : null}
      <footer className="call-controls">
        {session?.speak ? (
          <>
            <Button variant="secondary" aria-pressed={call.mic} onClick={() => void call.flip("mic")}>{call.mic ? "Mute" : "Unmute"}</Button>
            <Button variant="secondary" aria-pressed={call.cam} onClick={() => void call.flip("cam")}>{call.cam ? "Stop video" : "Start video"}</Button>
            {call.canShare ? <Button variant="secondary" aria-pressed={call.screen} onClick={() => void call.flip("screen")}>{call.screen ? "Stop sharing" : "Share screen"}</Button> : null}
            <Button variant="secondary" aria-pressed={extras.myHand} onClick={() => extras.raiseHand(!extras.myHand)}>{extras.myHand ? "Lower hand" : "Raise hand"}</Button>
            <span className="call-reaction-bar">{REACTIONS.map((e) => <button key={e} aria-label={`React ${e}`} onClick={() => extras.react(e)}>{e}</button>)}</span>
          </>
        ) : <span>You can watch and listen.</span>}
        {session?.transcript ? <Button variant="secondary" aria-pressed={panel === "captions"} onClick={() => setPanel(panel === "captions" ? "none" : "captions")}>Live transcript</Button> : null}
        <Button variant="secondary" aria-expanded={more} onClick={() => setMore(!more)}>More</Button>
        <Button variant="dark" className="call-leave" onClick={onLeave}>Leave</Button>
      </footer>
      {ending !== "no" ? (
        <Dialog compact title="End the meeting for everyone?" onClose={() => ending === "asking" && setEnding("no")}
          actions={<>
            <Button variant="secondary" disabled={ending === "busy"} onClick={() => setEnding("no")}>Keep it going</Button>
            <Button variant="dark" loading={ending === "busy"} onClick={end}>End meeting</Button>
          </>}>
          <p>Everyone is taken out of the call. The chat stays.</p>
        </Dialog>
      ) : null}
    </section>
  );
}
