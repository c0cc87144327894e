// One meeting's page: before it the join panel, during it the call room, after
// it the notes, transcript and recording; around them the agenda, invitations,
// who has not come yet, rescheduling and ending it, and the meeting chat.
import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate, useParams, useSearchParams } from "react-router";
import { useAuth } from "../../app/accounts/index.js";
import { apiPost, apiRequest, useApiData } from "../../app/api/index.js";
import { clock } from "../../app/api/clock.js";
import { workspaceRef } from "../../app/chrome/index.js";
import { isCallWindow } from "../../app/chrome/callWindow.js";
import { useRealtime } from "../../app/realtime/index.js";
import { Button, Spinner } from "../../app/ui/index.js";
import { useProject } from "../../workspaces/index.js";
import { TranscriptView } from "../captions/TranscriptView.js";
import type { CallPerson } from "../call/callMedia.js";
import { useLiveCall } from "../call/LiveCallProvider.js";
import { useCallsReady } from "../../app/desktop/index.js";
import { CallsNeedBrowser } from "../meeting/CallsNeedBrowser.js";
import { AddToCalendar } from "../meeting/AddToCalendar.js";
import { AgendaPanel } from "../meeting/AgendaPanel.js";
import { calendarOffered, publicAddress } from "../meeting/calendar.js";
import { EndMeetingDialog } from "../meeting/EndMeetingDialog.js";
import { InviteDialog } from "../meeting/InviteDialog.js";
import { JoinPanel } from "../meeting/JoinPanel.js";
import { MeetingChat } from "../meeting/MeetingChat.js";
import { NotesPanel } from "../meeting/NotesPanel.js";
import { RescheduleDialog } from "../meeting/RescheduleDialog.js";
import { askedLine, descriptionLine } from "../meeting/texts.js";
import { WaitingList } from "../meeting/WaitingList.js";
import { RecordingPlayer } from "../recording/RecordingPlayer.js";
import { savingText } from "../recording/recorder.js";
import { recordingNotice, useMeetingRecording } from "../recording/useMeetingRecording.js";
import type { TeamPerson } from "../types.js";
import { CallRoom } from "./CallRoom.js";
import { joinMeeting, type JoinChoice, type JoinMode, type MeetingDetail } from "./join.js";
import { useAutoJoin } from "./autoJoin.js";
import "./call.css";
import "../list/meetings.css";
import "../meeting/meeting.css";

function KeptRecording() {
  const { recorder } = useLiveCall();
  if (!recorder.kept) return null;
  return (
    <div className="meeting-kept row wrap gap-2 rounded-lg pad-4" role="status">
      <p className="flush">Your recording is ready. This meeting has no chat to post it to: save it on this device or upload it to Files.</p>
      <Button onClick={recorder.saveKept}>Save recording</Button>
      <Button variant="secondary" onClick={() => void recorder.uploadKept()}>Upload to Files</Button>
      <Button variant="ghost" onClick={recorder.dropKept}>Discard</Button>
    </div>
  );
}

type PageDialog = null | "invite" | "reschedule" | "end";

export function MeetingPage() {
  const { mid = "" } = useParams();
  const [params] = useSearchParams();
  const navigate = useNavigate();
  const { view } = useProject();
  const live = useLiveCall();
  const detail = useApiData(() => apiRequest<MeetingDetail>(`/meetings/${mid}`), [mid]);
  const reload = detail.reload;
  const [mic, setMic] = useState(true);
  // The camera starts on for a video call from a chat, off for a meeting.
  const [cam, setCam] = useState<boolean | null>(null);
  const [joining, setJoining] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [ask, setAsk] = useState(false);
  const [joinedOnce, setJoinedOnce] = useState(false);
  const [dialog, setDialog] = useState<PageDialog>(null);
  // Inside the shell its call engine is asked first; until it answers nothing is offered.
  const canCall = useCallsReady();
  const { state: auth } = useAuth();
  const meId = auth.status === "signedIn" ? auth.me.id : null;
  const seek = useRef<((ms: number) => boolean) | null>(null);
  const kept = useMeetingRecording(mid, meId, false, false);
  const mine = live.session?.meetingId === mid;
  const inCall = mine && (live.call.status === "connecting" || live.call.status === "live");
  const status = live.call.status;
  const scope = params.get("scope");
  const scopeQuery = scope ? `?scope=${encodeURIComponent(scope)}` : "";
  const base = "/p/" + workspaceRef(view.project);
  const team = useApiData(
    () => (dialog === "invite" ? apiRequest<{ members: TeamPerson[] }>(`/projects/${encodeURIComponent(view.project.short_id)}/people`) : Promise.resolve({ members: [] })),
    [view.project.short_id, dialog === "invite"],
  );

  useRealtime((frame) => {
    if ((frame.type === "meeting.changed" || frame.type === "meeting.notes") && frame.meeting_id === mid) reload();
  });
  // A call that ended here (left, removed or ended for everyone) may have ended the meeting.
  useEffect(() => {
    if (status === "ended" && joinedOnce) reload();
  }, [status, joinedOnce, reload]);

  // An answered ring or a call window asks to join at once ("join=1").
  const joinRef = useRef<(mode: JoinMode, choice?: JoinChoice) => Promise<void>>(async () => undefined);
  useAutoJoin(canCall ? detail.data ?? null : null, meId !== null, detail.data ? !!recordingNotice(detail.data.recording ?? null) : null, (choice) => {
    setMic(choice.mic);
    setCam(choice.cam);
    void joinRef.current("single", choice);
  });

  const onMute = useCallback(async (p: CallPerson) => {
    await apiPost(`/meetings/${mid}/mute`, { identity: p.identity });
    live.call.send({ k: "muted", to: p.identity });
  }, [mid, live.call]);
  // A refused end throws, and the call room shows why while the call goes on.
  const onEnd = useCallback(async () => {
    await apiPost(`/meetings/${mid}/end`);
    live.hangUp();
  }, [mid, live]);

  if (inCall && (live.call.status === "live" || !detail.data)) {
    const dm = detail.data?.meeting;
    const sessionBase = live.session!.base;
    return (
      <CallRoom title={live.session!.title} canManage={detail.data?.can_end ?? false} onLeave={live.hangUp} onEnd={onEnd} onMute={onMute}
        agenda={dm?.agenda ?? null} invited={detail.data?.invitees ?? []}
        places={[{ label: "Board", path: `${base}/board` }, { label: "Tasks", path: `${base}/tasks` }, { label: "Files", path: `${base}/files` }]}
        onShareBoard={() => {
          live.call.send({ k: "board", text: `${sessionBase}/board` });
          void navigate(`${base}/board`);
        }}
        onInvite={detail.data?.can_speak ? () => setDialog("invite") : undefined} />
    );
  }
  if ((detail.loading && !detail.data) || canCall === null) return <main className="meeting-screen grid gap-5 ink"><Spinner label="Loading the meeting" /></main>;
  if (detail.error && !detail.data) {
    return <main className="meeting-screen grid gap-5 ink"><p role="alert" className="meetings-problem">{detail.error.status === 404 ? "That meeting is not available." : detail.error.message}</p></main>;
  }
  const d = detail.data!;
  const m = d.meeting;
  const camOn = cam ?? (!!m.called_from && !m.voice);
  const join = async (mode: JoinMode, choice: JoinChoice = { mic, cam: camOn }) => {
    setJoining(true);
    setProblem(null);
    setAsk(false);
    try {
      const r = await joinMeeting(live, d, choice, mode);
      if (r === "ask") setAsk(true);
      else setJoinedOnce(true);
    } catch (e) {
      setProblem((e as Error).message);
    } finally {
      setJoining(false);
    }
  };
  joinRef.current = join;
  // Before joining, the page's own reading of the room recording says what joining means.
  const notice = recordingNotice(mine ? live.recording.info : kept.info);
  const saving = live.recorder.state === "saving";
  const ended = !!m.ended_at;
  const asked = askedLine(d.invitees ?? [], d.guests ?? []);
  const now = clock().now();
  const pagePath = `${base}/meetings/${encodeURIComponent(m.id)}`;

  return (
    <main className="meeting-screen grid gap-5 ink">
      <div className="stack gap-4 min-w-0">
        <header className="meeting-head">
          <h1 className="break-anywhere">{m.title}</h1>
          <p className="meeting-line flush">{descriptionLine(m)}</p>
          {!d.on ? <p className="meeting-line flush">Video meetings are not switched on for Vorpin yet.</p> : null}
          {d.on && !d.can_speak ? <p className="meeting-line flush">You can watch and listen in this meeting, but not speak or use its chat.</p> : null}
          {m.note_agent_name && !ended ? <p className="meeting-line flush">{m.note_agent_name + " is sitting in to take notes, and posts them in the meeting chat when it ends."}</p> : null}
          {asked ? <p className="meeting-line flush meeting-asked">{asked}</p> : null}
        </header>

        {saving ? <p className="meeting-line flush" role="status">{savingText(live.recorder.sent, live.recorder.total, isCallWindow())}</p> : null}
        {live.recorder.problem ? <p role="alert">{live.recorder.problem} <button onClick={live.recorder.clearProblem}>OK</button></p> : null}
        <KeptRecording />

        {!ended && d.on && !canCall ? <CallsNeedBrowser /> : null}
        {!ended && live.releasedMeeting === mid && !inCall ? (
          <section className="panel meeting-card" role="status">
            <p>Your call is in its own window.</p>
            <div className="toolbar">
              <Button onClick={() => void join("transfer")} loading={joining}>Transfer call here</Button>
              <Button variant="ghost" onClick={() => void navigate(live.lastPlace() ?? `${base}/chat`)}>Back to chat</Button>
            </div>
          </section>
        ) : null}
        {!ended && d.on ? (
          <section className="panel meeting-card meeting-join-card" aria-label="Join">
            {notice ? <p className="meeting-line flush">{notice} Your shared sound, video and screen are included.</p> : null}
            {canCall ? (
              <JoinPanel detail={d} joinedOnce={joinedOnce} joining={joining || (mine && live.call.status === "connecting")}
                mic={mic} cam={camOn} onMic={setMic} onCam={setCam} onJoin={() => void join(undefined)}>
                {ask ? (
                  <div className="meeting-ask stack gap-2 rounded-lg pad-4" role="dialog" aria-label="Continue this call here?">
                    <h2>Continue this call here?</h2>
                    <Button variant="secondary" onClick={() => void join("add")}>Add this device without audio</Button>
                    <p>Your other device stays in the call. Microphone, camera and call audio start off here.</p>
                    <Button variant="secondary" onClick={() => void join("transfer")}>Transfer to this device</Button>
                    <p>Your other device leaves after this device connects.</p>
                  </div>
                ) : null}
              </JoinPanel>
            ) : null}
            <div className="toolbar">
              {d.can_speak ? <Button variant="secondary" onClick={() => setDialog("invite")}>Invite people</Button> : null}
              {d.can_end && m.scheduled_for && !m.started_at ? <Button variant="secondary" onClick={() => setDialog("reschedule")}>Reschedule meeting</Button> : null}
              {d.can_end && m.started_at && !inCall ? <Button variant="secondary" onClick={() => setDialog("end")}>End the meeting</Button> : null}
              {m.scheduled_for && calendarOffered(m, now) ? (
                <AddToCalendar title={m.title} start={Date.parse(m.scheduled_for)} address={publicAddress(pagePath)} fileRoute={`/meetings/${m.id}/calendar`} />
              ) : null}
            </div>
            <p className="quiet-note">{`Up to ${d.limit} people at once on this plan.`}</p>
          </section>
        ) : null}
        {mine && live.call.problem ? <p role="alert" className="meetings-problem">{live.call.problem}</p> : null}
        {problem ? <p role="alert" className="meetings-problem">{problem}</p> : null}

        {!ended ? (
          <AgendaPanel key={m.id} meetingId={m.id} agenda={m.agenda ?? ""} mayWork={d.can_speak} onSaved={reload} />
        ) : null}
        {ended && m.transcript ? (
          <NotesPanel meeting={m} mayWork={d.can_speak} base={base} project={view.project.short_id} scopeQuery={scopeQuery} reload={reload} />
        ) : null}
        <RecordingPlayer meetingId={mid} title={m.title} recording={kept.info} seek={seek} />
        {m.transcript && (m.started_at || m.ended_at) ? (
          <TranscriptView meetingId={mid} title={m.title} meId={meId}
            onPlay={kept.info?.segments.some((x) => x.ended_at) ? (ms) => seek.current?.(ms) ?? false : undefined} />
        ) : null}
        {d.in_chat && m.conversation_id ? (
          <MeetingChat conversationId={m.conversation_id} title={m.title} project={view.project.short_id} scope={scope}
            mayWork={d.can_speak} readOnly={view.project.read_only === true} />
        ) : null}
      </div>

      <aside className="stack gap-4 min-w-0">
        <WaitingList meetingId={m.id} />
      </aside>

      {dialog === "invite" ? (
        <InviteDialog detail={d} team={team.data?.members ?? []} meId={meId} onClose={() => setDialog(null)} onChanged={reload} />
      ) : null}
      {dialog === "reschedule" && m.scheduled_for ? (
        <RescheduleDialog meetingId={m.id} scheduledFor={m.scheduled_for} onClose={() => setDialog(null)} onMoved={() => { setDialog(null); reload(); }} />
      ) : null}
      {dialog === "end" ? (
        <EndMeetingDialog meetingId={m.id} onClose={() => setDialog(null)} onEnded={() => {
          setDialog(null);
          if (mine) live.hangUp();
          reload();
        }} />
      ) : null}
    </main>
  );
}
