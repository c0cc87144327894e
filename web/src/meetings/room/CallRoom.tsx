// The in-call screen: the stage (people, a main tile with a strip, or the
// fitted grid), the call's notices, the side panel (chat, agenda, live
// transcript, people) and the controls.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useNavigate } from "react-router";
import { useAuth } from "../../app/accounts/index.js";
import { isCallWindow } from "../../app/chrome/callWindow.js";
import { isDesktopShell } from "../../app/desktop/index.js";
import { Button, cycleFocus, Dialog, DIALOG_FOCUSABLE, focusableIn } from "../../app/ui/index.js";
import type { CallPerson } from "../call/callMedia.js";
import { pendingPeople } from "../call/dialing.js";
import { userOf } from "../call/identity.js";
import { useLiveCall } from "../call/LiveCallProvider.js";
import { savingText } from "../recording/recorder.js";
import { recordingNotice } from "../recording/useMeetingRecording.js";
import { CallControls, MorePanel } from "./CallControls.js";
import { CallHeader, clockText, type Place } from "./CallHeader.js";
import { useCompactWindow } from "./compactWindow.js";
import { usePopOut } from "./usePopOut.js";
import { MiniCall } from "./MiniCall.js";
import { AgendaPanel, agendaLeft } from "./panels/AgendaPanel.js";
import { CaptionsPanel } from "./panels/CaptionsPanel.js";
import { ChatPanel } from "./panels/ChatPanel.js";
import { PeoplePanel, type Invitee } from "./panels/PeoplePanel.js";
import { SidePanel } from "./panels/SidePanel.js";
import { voiceOnly, type Layout } from "./stage/chooseStage.js";
import { StageView } from "./stage/StageView.js";
import { useChatUnread } from "./useChatUnread.js";
import { useWide } from "./useWide.js";
import "./call.css";

export { REACTIONS } from "./CallControls.js";

const STOPPED_MS = 8000;

export interface CallRoomProps {
  title: string;
  canManage: boolean;
  onLeave(): void;
  /** Ends the meeting for everyone (managers); a refusal rejects with its message. */
  onEnd?(): Promise<void>;
  /** Turns another participant's microphone off (managers). */
  onMute?(person: CallPerson): Promise<void>;
  agenda?: string | null;
  places?: readonly Place[];
  notesBy?: string | null;
  /** The meeting chat as the page shows it; by default the session's chat. */
  chat?: ReactNode;
  invited?: readonly Invitee[];
  onShareBoard?(): void;
  onInvite?(): void;
  onShowPeople?(): void;
  /** Without these the room offers its own: a call window, and shrinking to the mini call. */
  onPopOut?(): void;
  onShrink?(): void;
}

type Panel = "none" | "chat" | "agenda" | "captions" | "people";

const failureText = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);

function useLastSpeaker(people: readonly CallPerson[]): string | null {
  const last = useRef<string | null>(null);
  const speaking = people.find((p) => !p.isLocal && p.speaking);
  if (speaking) last.current = speaking.identity;
  return last.current;
}

/** When someone else first joined this call. */
function useSince(others: number, live: boolean, key: string | null, dialSince: number | null): number | null {
  const [since, setSince] = useState<{ key: string | null; at: number } | null>(null);
  useEffect(() => {
    if (live && others > 0 && since?.key !== key) setSince({ key, at: Date.now() });
  }, [live, others, key, since]);
  return dialSince ?? (since?.key === key ? since.at : null);
}

export function CallRoom(props: CallRoomProps) {
  const { title, canManage, onLeave, onEnd, onMute } = props;
  const live = useLiveCall();
  const navigate = useNavigate();
  const wide = useWide();
  const { state: auth } = useAuth();
  const { call, extras, cc, recorder, recording, session, dial } = live;
  const [panel, setPanel] = useState<Panel>("none");
  const [more, setMore] = useState(false);
  const [layout, setLayout] = useState<Layout>("grid");
  const [pinned, setPinned] = useState<string | null>(null);
  const [fill, setFill] = useState(false);
  const [ending, setEnding] = useState<"no" | "asking" | "busy">("no");
  const [manageProblem, setManageProblem] = useState<string | null>(null);
  const compact = useCompactWindow();
  const popOut = usePopOut();

  // The room is modal: focus starts on the first call control, Tab stays inside, and returns where it was after.
  const roomRef = useRef<HTMLElement>(null);
  useEffect(() => {
    const room = roomRef.current;
    if (!room) return;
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
  }, [compact.compact]);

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

  const me = auth.status === "signedIn" ? auth.me.id : null;
  const others = call.people.filter((p) => !p.isLocal && userOf(p.identity) !== me);
  const since = useSince(others.length, call.status === "live", session?.meetingId ?? null, dial?.state.since ?? null);
  const lastSpeaker = useLastSpeaker(call.people);
  const speak = !!session?.speak && !call.companion;
  const voice = voiceOnly(!!session?.voice, call.people);
  const reduced = voice || !wide;
  const dialing = !!dial?.waiting;
  const hands = [...extras.hands.values()].filter(Boolean).length + (extras.myHand ? 1 : 0);
  const notice = recordingNotice(recording.info);
  const agenda = props.agenda ?? null;
  const left = agenda ? agendaLeft(agenda, extras.agenda) : null;
  const places = props.places ?? [];
  // The room records meetings that keep a transcript; the device records where the room does not.
  const roomRecordable = !!recording.info?.can_manage && recording.info.available && !!session?.transcript && !session.calledFrom;
  // Guests never record.
  const locallyRecordable = !session?.guest && (!!session?.calledFrom || !session?.transcript || !recording.info?.available || recorder.state !== "idle");
  // A call from a chat between two people has nobody else to end it for.
  const endable = canManage && !!onEnd && !(session?.calledFrom && call.people.length <= 2);
  const chatId = props.chat ? "page" : session?.convId ?? null;
  const project = session?.base.replace(/^\/p\//, "") ?? null;
  const unread = useChatUnread(project, session?.convId ?? null);
  const pending = dial ? pendingPeople(dial.state, others.map((o) => ({ userId: userOf(o.identity), name: o.name, avatar: o.avatar })), Date.now()) : [];

  const toggle = (p: Panel) => setPanel((now) => (now === p ? "none" : p));
  const mute = useCallback((p: CallPerson) => {
    setManageProblem(null);
    onMute?.(p).catch((e: unknown) => setManageProblem(failureText(e, `${p.name ? p.name + "'s" : "Their"} microphone could not be turned off.`)));
  }, [onMute]);
  const end = () => {
    setEnding("busy");
    setManageProblem(null);
    onEnd?.().then(() => setEnding("no"), (e: unknown) => {
      // A refused end keeps the call: the room stays and says why.
      setEnding("no");
      setManageProblem(failureText(e, "Could not end the meeting. Try again."));
    });
  };
  const openPlace = (place: Place) => void navigate(place.path);
  const onPopOut = props.onPopOut ?? popOut.popOut ?? undefined;
  // Inside a call window of the shell, shrinking makes the window itself compact.
  const onShrink = props.onShrink ?? (isDesktopShell && isCallWindow() ? () => compact.set(true) : popOut.shrink) ?? undefined;

  if (compact.compact && call.status === "live") {
    return <MiniCall framed to={null} onOpen={() => compact.set(false)} />;
  }
  const captionsOpen = panel === "captions";
  return (
    <section ref={roomRef} className="call-room stack fixed inset-0" role="dialog" aria-modal="true" aria-label={title} data-me={call.me?.identity}>
      <CallHeader title={title} voiceOnly={voice} since={since} notesBy={props.notesBy} hands={hands}
        recordingSince={recorder.state === "recording" ? recorder.startedAt ?? null : null}
        peopleCount={call.people.length} onPeople={() => (props.onShowPeople ? props.onShowPeople() : toggle("people"))}
        places={places} onPlace={openPlace} agendaLeft={left} onAgenda={() => toggle("agenda")}
        onShareBoard={props.onShareBoard} onPopOut={onPopOut} onShrink={onShrink} onInvite={props.onInvite} reduced={reduced}
        roomRecorded={call.roomRecording} />
      {notice ? <p className="call-notice text-14">{notice} Shared sound, video and screens are included.</p> : null}
      {extras.recorded ? <p className="call-notice text-14">Someone is recording this call on their device.</p> : null}
      <div className="call-lines stack gap-1" aria-live="polite">
        {stopped && !call.roomRecording ? <p className="call-line flush text-14" role="status">Meeting recording stopped.</p> : null}
        {call.reconnecting ? <p className="call-line flush text-14">Reconnecting…</p> : null}
        {call.needsMicrophone ? <p className="call-line flush text-14">Microphone interrupted · <button className="plain-button unpadded underline" type="button" onClick={() => void call.restoreMicrophone()}>Restore microphone</button></p> : null}
        {call.needsAudio ? <p className="call-line flush text-14"><button className="plain-button unpadded underline" type="button" onClick={() => void call.startAudio()}>Enable call sound</button></p> : null}
        {call.problem ? <p className="call-line flush text-14 call-problem">{call.problem}</p> : null}
        {popOut.problem ? <p className="call-line flush text-14 call-problem">{popOut.problem}</p> : null}
        {compact.problem ? <p className="call-line flush text-14 call-problem">{compact.problem}</p> : null}
        {recording.problem ? <p className="call-line flush text-14 call-problem">{recording.problem}</p> : null}
        {recording.info?.state === "failed" || recording.info?.state === "partial" ? <p className="call-line flush text-14">{recording.info.problem ?? "Part of the meeting could not be recorded."}</p> : null}
        {manageProblem ? <p className="call-line flush text-14 call-problem" role="alert">{manageProblem}</p> : null}
        {recorder.problem ? <p className="call-line flush text-14 call-problem">{recorder.problem} <button className="plain-button unpadded underline" type="button" onClick={recorder.clearProblem}>Dismiss</button></p> : null}
        {recorder.state === "saving" ? <p className="call-line flush text-14">{savingText(recorder.sent, recorder.total, isCallWindow())}</p> : null}
        {live.mutedNotice ? <p className="call-line flush text-14" data-muted-notice="">{live.mutedNotice}</p> : null}
        {live.board ? (
          <p className="call-line flush text-14" data-board-offer="">{live.board.name} is sharing the whiteboard{" "}
            <button className="plain-button unpadded underline" type="button" onClick={() => { const path = live.board!.path; live.dismissBoard(); void navigate(path); }}>Open it</button>{" "}
            <button className="plain-button unpadded underline" type="button" onClick={live.dismissBoard}>Not now</button></p>
        ) : null}
        {pending.length > 0 && !dialing ? (
          <p className="call-line flush text-14">People still ringing: {pending.map((p) => <span key={p.id} className="call-ringing-person">{p.name} · Ringing</span>)}</p>
        ) : null}
      </div>
      <div className="call-stage flex gap-3 grow min-h-0 pad-3-4">
        <StageView title={title} people={call.people} live={call.status === "live"} connecting={call.status === "connecting"}
          voice={!!session?.voice} layout={layout} pinned={pinned} onPin={setPinned} lastSpeaker={lastSpeaker}
          fill={fill} onFill={setFill} extras={extras} dial={dial} wide={wide}
          callTime={session?.calledFrom && since !== null ? clockText(Date.now() - since) : null}
          onMute={canManage && onMute ? mute : undefined} />
        {panel === "captions" ? <SidePanel label="Live transcript" onClose={() => setPanel("none")}><CaptionsPanel cc={cc} /></SidePanel> : null}
        {panel === "agenda" && agenda ? (
          <SidePanel label="Agenda" onClose={() => setPanel("none")}>
            <AgendaPanel agenda={agenda} ticks={extras.agenda} canTick={!!session?.speak} onTick={extras.tick} />
          </SidePanel>
        ) : null}
        {panel === "people" ? (
          <SidePanel label="People" onClose={() => setPanel("none")}>
            <PeoplePanel people={call.people} invited={props.invited ?? []} onInvite={props.onInvite}
              hands={new Map([...extras.hands, ...(call.me ? [[call.me.identity, extras.myHand] as const] : [])])}
              onMute={canManage && onMute ? mute : undefined} />
          </SidePanel>
        ) : null}
        {panel === "chat" && chatId ? (
          <SidePanel label="Meeting chat" onClose={() => setPanel("none")}>
            {props.chat ?? (session?.convId && project ? <ChatPanel conversationId={session.convId} project={project} title={title} /> : null)}
          </SidePanel>
        ) : null}
      </div>
      {more ? (
        <MorePanel live={live} speak={speak} reduced={reduced} layout={layout} onLayout={setLayout}
          roomRecordable={roomRecordable} locallyRecordable={locallyRecordable} endable={endable} onEnd={() => setEnding("asking")}
          places={places} onPlace={openPlace} agendaLeft={left} onAgenda={() => toggle("agenda")}
          transcript={!!session?.transcript} onCaptions={() => toggle("captions")} onShareBoard={props.onShareBoard} />
      ) : null}
      <CallControls live={live} speak={speak} reduced={reduced} wide={wide} dialing={dialing} transcript={!!session?.transcript}
        chat={chatId ? { open: panel === "chat", unread } : null} captionsOpen={captionsOpen} moreOpen={more} endable={endable}
        onCaptions={() => toggle("captions")} onChat={() => toggle("chat")} onMore={() => setMore(!more)}
        onLeave={onLeave} onEnd={() => setEnding("asking")} />
      {ending !== "no" ? (
        <Dialog alert compact title="End the meeting for everyone?" onClose={() => ending === "asking" && setEnding("no")}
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
