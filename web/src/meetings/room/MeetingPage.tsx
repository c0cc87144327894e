// One meeting's page as far as the call goes: the join panel before it, the
// call room during it, and what a finished local recording needs afterwards.
import { useEffect, useRef, useState } from "react";
import { useAuth } from "../../app/accounts/index.js";
import { TranscriptView } from "../captions/TranscriptView.js";
import { RecordingPlayer } from "../recording/RecordingPlayer.js";
import { useMeetingRecording } from "../recording/useMeetingRecording.js";
import { useParams } from "react-router";
import { apiPost, apiRequest, useApiData } from "../../app/api/index.js";
import type { CallPerson } from "../call/callMedia.js";
import { isDesktopShell, openExternal } from "../../app/desktop/index.js";
import { Button, Spinner } from "../../app/ui/index.js";
import { useLiveCall } from "../call/LiveCallProvider.js";
import { BROWSER_CANNOT_CALL, CALLS_NEED_BROWSER, canCall } from "../call/texts.js";
import { isCallWindow } from "../../app/chrome/callWindow.js";
import { savingText } from "../recording/recorder.js";
import { recordingNotice } from "../recording/useMeetingRecording.js";
import { CallRoom } from "./CallRoom.js";
import { joinMeeting, type JoinChoice, type JoinMode, type MeetingDetail } from "./join.js";
import { useAutoJoin } from "./autoJoin.js";
import { ReleasedNotice } from "./ReleasedNotice.js";
import { SharePreview } from "../share/SharePreview.js";
import "./call.css";

const webAppOrigin = import.meta.env.VITE_WEB_APP_ORIGIN as string | undefined;

function CallsNeedBrowser() {
  const open = () => openExternal((webAppOrigin ?? location.origin) + location.pathname);
  return (
    <div className="meeting-browser-only" role="status">
      <p>{isDesktopShell ? CALLS_NEED_BROWSER : BROWSER_CANNOT_CALL}</p>
      {isDesktopShell && webAppOrigin ? <Button onClick={open}>Open in browser</Button> : null}
      {isDesktopShell ? <SharePreview /> : null}
    </div>
  );
}

function KeptRecording() {
  const { recorder } = useLiveCall();
  if (!recorder.kept) return null;
  return (
    <div className="meeting-kept" role="status">
      <p>Your recording is ready. This meeting has no chat to post it to: save it on this device or upload it to Files.</p>
      <Button onClick={recorder.saveKept}>Save recording</Button>
      <Button variant="secondary" onClick={() => void recorder.uploadKept()}>Upload to Files</Button>
      <Button variant="ghost" onClick={recorder.dropKept}>Discard</Button>
    </div>
  );
}

export function MeetingPage() {
  const { mid = "" } = useParams();
  const live = useLiveCall();
  const detail = useApiData(() => apiRequest<MeetingDetail>(`/meetings/${mid}`), [mid]);
  const [mic, setMic] = useState(true);
  const [cam, setCam] = useState(true);
  const [joining, setJoining] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [ask, setAsk] = useState(false);
  const [joinedOnce, setJoinedOnce] = useState(false);
  const { state: auth } = useAuth();
  const meId = auth.status === "signedIn" ? auth.me.id : null;
  const seek = useRef<((ms: number) => boolean) | null>(null);
  const kept = useMeetingRecording(mid, meId, false, false);
  const mine = live.session?.meetingId === mid;
  const inCall = mine && (live.call.status === "connecting" || live.call.status === "live");
  const status = live.call.status;
  // An answered ring or a call window asks to join at once ("join=1").
  const autoNotice = detail.data ? !!recordingNotice(detail.data.recording ?? null) : null;
  useAutoJoin(detail.data ?? null, meId !== null, autoNotice, (choice) => {
    setMic(choice.mic);
    setCam(choice.cam);
    void joinRef.current("single", choice);
  });
  const joinRef = useRef<(mode: JoinMode, choice?: JoinChoice) => Promise<void>>(async () => undefined);
  // A call that ended here (left, removed or ended for everyone) may have ended the meeting.
  useEffect(() => {
    if (status === "ended" && joinedOnce) detail.reload();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [status, joinedOnce]);

  if (inCall && live.call.status === "live") {
    const onMute = async (p: CallPerson) => {
      await apiPost(`/meetings/${mid}/mute`, { identity: p.identity });
      live.call.send({ k: "muted", to: p.identity });
    };
    const onEnd = async () => {
      await apiPost(`/meetings/${mid}/end`);
      live.hangUp();
    };
    return <CallRoom title={live.session!.title} canManage={detail.data?.can_end ?? false} onLeave={live.hangUp} onEnd={onEnd} onMute={onMute} />;
  }
  if (detail.loading && !detail.data) return <main className="meeting-page"><Spinner /></main>;
  if (detail.error) {
    return <main className="meeting-page"><p role="alert">{detail.error.status === 404 ? "That meeting is not available." : detail.error.message}</p></main>;
  }
  const d = detail.data!;
  const m = d.meeting;
  const join = async (mode: JoinMode, choice: JoinChoice = { mic, cam }) => {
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
  return (
    <main className="meeting-page">
      <h1>{m.title}</h1>
      <p className="meeting-line">
        {m.ended_at ? "This meeting has ended." : m.started_at ? `Live now. Started by ${m.creator_name ?? "someone"}.` : `Set up by ${m.creator_name ?? "someone"}.`}
      </p>
      {notice ? <p className="meeting-line">{notice} Your shared sound, video and screen are included.</p> : null}
      {!d.on ? <p>Video meetings are not switched on for Vorpin yet.</p> : null}
      {!d.can_speak ? <p>You can watch and listen in this meeting, but not speak or use its chat.</p> : null}
      {saving ? <p className="meeting-line" role="status">{savingText(live.recorder.sent, live.recorder.total, isCallWindow())}</p> : null}
      {live.recorder.problem ? <p role="alert">{live.recorder.problem} <button onClick={live.recorder.clearProblem}>OK</button></p> : null}
      <KeptRecording />
      {!m.ended_at ? <ReleasedNotice meetingId={mid} onTransfer={() => void join("transfer")} /> : null}
      {d.on && !m.ended_at && !canCall() ? <CallsNeedBrowser /> : null}
      {d.on && !m.ended_at && canCall() ? (
        <div className="meeting-join">
          {d.can_speak ? (
            <div className="meeting-devices">
              <label><input type="checkbox" checked={mic} onChange={(e) => setMic(e.target.checked)} /> Microphone</label>
              <label><input type="checkbox" checked={cam} onChange={(e) => setCam(e.target.checked)} /> Camera</label>
            </div>
          ) : null}
          <Button loading={joining || live.call.status === "connecting"} onClick={() => void join(undefined)}>{joinedOnce ? "Rejoin" : "Join the meeting"}</Button>
          <p className="meeting-note">Up to {d.limit} people at once on this plan.</p>
          {ask ? (
            <div className="meeting-ask" role="dialog" aria-label="Continue this call here?">
              <h2>Continue this call here?</h2>
              <Button variant="secondary" onClick={() => void join("add")}>Add this device without audio</Button>
              <p>Your other device stays in the call. Microphone, camera and call audio start off here.</p>
              <Button variant="secondary" onClick={() => void join("transfer")}>Transfer to this device</Button>
              <p>Your other device leaves after this device connects.</p>
            </div>
          ) : null}
        </div>
      ) : null}
      {mine && live.call.problem ? <p role="alert" className="meeting-problem">{live.call.problem}</p> : null}
      {problem ? <p role="alert" className="meeting-problem">{problem}</p> : null}
      <RecordingPlayer meetingId={mid} title={m.title} recording={kept.info} seek={seek} />
      {m.transcript && (m.started_at || m.ended_at) ? (
        <TranscriptView meetingId={mid} title={m.title} meId={meId}
          onPlay={kept.info?.segments.some((x) => x.ended_at) ? (ms) => seek.current?.(ms) ?? false : undefined} />
      ) : null}
    </main>
  );
}
