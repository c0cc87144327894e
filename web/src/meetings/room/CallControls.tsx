// The call room's control bar and its "More" panel.
import { Button } from "../../app/ui/index.js";
import type { LiveCallValue } from "../call/LiveCallProvider.js";
import { canRecordScreen } from "../recording/recorder.js";
import { DevicePickers } from "./DevicePickers.js";
import type { Place } from "./CallHeader.js";
import type { Layout } from "./stage/chooseStage.js";

export const REACTIONS = ["👍", "👏", "😂", "❤️", "🎉", "🤔", "🙏", "👀"];

export interface ControlsProps {
  live: LiveCallValue;
  speak: boolean;
  reduced: boolean;
  wide: boolean;
  dialing: boolean;
  transcript: boolean;
  chat: { open: boolean; unread: number } | null;
  captionsOpen: boolean;
  moreOpen: boolean;
  endable: boolean;
  onCaptions(): void;
  onChat(): void;
  onMore(): void;
  onLeave(): void;
  onEnd(): void;
}

function ReactionBar({ react }: { react(e: string): void }) {
  return <span className="call-reaction-bar inline-flex gap-half">{REACTIONS.map((e) => <button className="pointer pad-1" key={e} type="button" aria-label={`React ${e}`} onClick={() => react(e)}>{e}</button>)}</span>;
}

export function CallControls(p: ControlsProps) {
  const { call, extras } = p.live;
  const chatLabel = p.chat ? `${p.chat.open ? "Close" : "Open"} the chat${p.chat.unread > 0 ? ` (${p.chat.unread} unread messages)` : ""}` : "";
  const chatButton = p.chat ? (
    <Button variant="secondary" aria-pressed={p.chat.open} aria-label={chatLabel} onClick={p.onChat}>
      Chat{p.chat.unread > 0 ? <span className="call-unread rounded-pill text-white text-12" aria-hidden="true">{p.chat.unread}</span> : null}
    </Button>
  ) : null;
  const leave = <Button variant="dark" className="call-leave" onClick={p.onLeave}>{p.dialing ? "Hang up" : "Leave"}</Button>;
  if (p.reduced) {
    return (
      <footer className="toolbar call-controls gap-2 justify-center">
        {p.speak ? (
          <>
            <Button variant="secondary" aria-pressed={call.mic} onClick={() => void call.flip("mic")}>{call.mic ? "Mute" : "Unmute"}</Button>
            <Button variant="secondary" aria-pressed={call.cam} onClick={() => void call.flip("cam")}>{call.cam ? "Stop video" : "Start video"}</Button>
          </>
        ) : <span className="call-listen text-14">You can listen.</span>}
        {chatButton}
        <Button variant="secondary" aria-expanded={p.moreOpen} onClick={p.onMore}>More</Button>
        {leave}
      </footer>
    );
  }
  return (
    <footer className="toolbar call-controls gap-2 justify-center">
      {p.speak ? (
        <>
          <Button variant="secondary" aria-pressed={call.mic} onClick={() => void call.flip("mic")}>{call.mic ? "Mute" : "Unmute"}</Button>
          <Button variant="secondary" aria-pressed={call.cam} onClick={() => void call.flip("cam")}>{call.cam ? "Stop video" : "Start video"}</Button>
          {call.canShare && p.wide ? <Button variant="secondary" aria-pressed={call.screen} onClick={() => void call.flip("screen")}>{call.screen ? "Stop sharing" : "Share screen"}</Button> : null}
          <Button variant="secondary" aria-pressed={extras.myHand} onClick={() => extras.raiseHand(!extras.myHand)}>{extras.myHand ? "Lower hand" : "Raise hand"}</Button>
          <ReactionBar react={extras.react} />
        </>
      ) : <span className="call-listen text-14">You can watch and listen.</span>}
      {p.transcript ? <Button variant="secondary" aria-pressed={p.captionsOpen} onClick={p.onCaptions}>Live transcript</Button> : null}
      {chatButton}
      <Button variant="secondary" aria-expanded={p.moreOpen} onClick={p.onMore}>More</Button>
      {leave}
      {p.endable && p.wide ? <Button variant="secondary" className="call-end" onClick={p.onEnd}>End for everyone</Button> : null}
    </footer>
  );
}

export interface MoreProps {
  live: LiveCallValue;
  speak: boolean;
  reduced: boolean;
  layout: Layout;
  onLayout(l: Layout): void;
  roomRecordable: boolean;
  locallyRecordable: boolean;
  endable: boolean;
  onEnd(): void;
  places: readonly Place[];
  onPlace(place: Place): void;
  agendaLeft: { open: number; all: number } | null;
  onAgenda(): void;
  transcript: boolean;
  onCaptions(): void;
  onShareBoard?: () => void;
}

export function MorePanel(p: MoreProps) {
  const { call, extras, recorder, recording } = p.live;
  const starting = recording.busy && recording.info?.state !== "recording";
  return (
    <div className="call-more stack items-start gap-2 rounded-lg pad-3 scroll" role="group" aria-label="More">
      <div className="toolbar call-more-row" role="radiogroup" aria-label="Layout">
        {(["grid", "speaker"] as const).map((l) => (
          <label key={l} className="row gap-2 text-14"><input type="radio" name="call-layout" checked={p.layout === l} onChange={() => p.onLayout(l)} /> {l === "grid" ? "Grid" : "Speaker"}</label>
        ))}
      </div>
      <label className="row gap-2 text-14"><input type="checkbox" checked={call.quiet} onChange={(e) => void call.setQuiet(e.target.checked)} />{" "}
        {!call.quiet ? "Reduce background noise" : call.quietWorks === null ? "Starting noise reduction…" : call.quietWorks ? "Reducing background noise" : "Retry noise reduction"}</label>
      {call.quietWorks === false ? <p className="call-note flush text-13">The extra noise filter could not start. Standard noise reduction is still on. You can retry.</p> : null}
      <label className="row gap-2 text-14"><input type="checkbox" disabled={!call.cam} checked={call.blurred} onChange={(e) => void call.blur(e.target.checked)} />{" "}
        {call.blurred ? "Background blurred" : "Blur my background"}{!call.cam ? " (camera off)" : ""}</label>
      {p.reduced && p.speak ? (
        <div className="toolbar call-more-row">
          {call.canShare ? <Button variant="secondary" onClick={() => void call.flip("screen")}>{call.screen ? "Stop sharing" : "Share screen"}</Button> : null}
          <Button variant="secondary" onClick={() => extras.raiseHand(!extras.myHand)}>{extras.myHand ? "Lower hand" : "Raise hand"}</Button>
          <ReactionBar react={extras.react} />
        </div>
      ) : null}
      {p.reduced ? (
        <div className="toolbar call-more-row">
          {p.onShareBoard ? <Button variant="secondary" onClick={p.onShareBoard}>Share the whiteboard</Button> : null}
          {p.places.map((place) => <Button key={place.path} variant="secondary" onClick={() => p.onPlace(place)}>{place.label}</Button>)}
          {p.agendaLeft && p.agendaLeft.all > 0 ? <Button variant="secondary" onClick={p.onAgenda}>Agenda ({p.agendaLeft.open} of {p.agendaLeft.all} left)</Button> : null}
          {p.transcript ? <Button variant="secondary" onClick={p.onCaptions}>Live transcript</Button> : null}
        </div>
      ) : null}
      {p.roomRecordable ? (
        <Button variant="secondary" disabled={recording.busy} onClick={() => void recording.change(recording.info?.state === "recording" ? "stop" : "start")}>
          {recording.busy ? (starting ? "Starting meeting recording…" : "Saving meeting recording…")
            : recording.info?.state === "recording" ? "Stop meeting recording" : "Start meeting recording"}
        </Button>
      ) : null}
      {p.locallyRecordable ? (
        recorder.state === "recording" ? <Button variant="secondary" onClick={recorder.stop}>Stop recording</Button>
        : recorder.state === "saving" ? <p>Saving the last recording…</p>
        : (
          <div className="toolbar gap-2">
            <p className="flush">Record on this device</p>
            {canRecordScreen() ? <Button variant="secondary" onClick={() => void recorder.start(true)}>Video and sound</Button> : null}
            <Button variant="secondary" onClick={() => void recorder.start(false)}>Sound only</Button>
            <p className="call-note flush text-13">Recorded in your browser and saved to the meeting chat and Files when it stops. Everyone sees that it is recording.</p>
          </div>
        )
      ) : null}
      {p.speak && !call.companion ? <DevicePickers call={call} /> : null}
      {p.endable ? <Button variant="secondary" onClick={p.onEnd}>End for everyone</Button> : null}
    </div>
  );
}
