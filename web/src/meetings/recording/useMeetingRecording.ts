import { useCallback, useEffect, useRef, useState } from "react";
import { ApiError, apiPost, apiRequest } from "../../app/api/index.js";

export interface MeetingRecording {
  state: "idle" | "starting" | "recording" | "stopping" | "partial" | "failed";
  scheduled: boolean;
  can_manage: boolean;
  available: boolean;
  problem: string | null;
  segments: { id: string; index: number; started_at: string; ended_at: string | null }[];
}

export interface MeetingRecordingValue {
  info: MeetingRecording | null;
  legacy: boolean;
  change(what: "start" | "stop"): Promise<void>;
  busy: boolean;
  problem: string | null;
  reload(): void;
}

const POLL_MS = 5000;

/** The notice a recording state gives, or null. */
export function recordingNotice(info: MeetingRecording | null): string | null {
  if (!info) return null;
  if (info.state === "starting") return "Meeting recording is starting.";
  if (info.state === "recording") return "This meeting is being recorded.";
  if (info.state === "stopping") return "Meeting recording is stopping.";
  if (info.scheduled && info.state === "idle") return "This meeting will be recorded when it starts.";
  return null;
}

/** The room recording of one meeting, polled while the call is live or the recording is changing. */
export function useMeetingRecording(meetingId: string | null, userId: string | null, live: boolean, roomRecorded: boolean): MeetingRecordingValue {
  const [info, setInfo] = useState<MeetingRecording | null>(null);
  const [legacy, setLegacy] = useState(false);
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [gone, setGone] = useState(false);
  const key = `${userId}:${meetingId}`;
  const keyRef = useRef(key);
  keyRef.current = key;

  const load = useCallback(async () => {
    if (!meetingId) return;
    const asked = key;
    try {
      const r = await apiRequest<MeetingRecording>(`/meetings/${meetingId}/recording`);
      if (keyRef.current !== asked) return;
      setInfo(r);
      setLegacy(!r.available);
    } catch (e) {
      if (keyRef.current !== asked) return;
      if (e instanceof ApiError && [401, 403, 404].includes(e.status)) {
        setGone(true);
        setInfo(null);
        setLegacy(e.status === 404);
      }
    }
  }, [meetingId, key]);

  useEffect(() => {
    setInfo(null);
    setGone(false);
    setProblem(null);
    void load();
  }, [load]);

  // The room says when its recording changed; the state is read again at once.
  useEffect(() => {
    void load();
  }, [roomRecorded, load]);

  const changing = info?.state === "starting" || info?.state === "recording" || info?.state === "stopping";
  useEffect(() => {
    if (gone || !(live || changing)) return;
    const tick = () => document.visibilityState === "visible" && void load();
    const timer = setInterval(tick, POLL_MS);
    document.addEventListener("visibilitychange", tick);
    return () => {
      clearInterval(timer);
      document.removeEventListener("visibilitychange", tick);
    };
  }, [gone, live, changing, load]);

  const change = useCallback(async (what: "start" | "stop") => {
    if (!meetingId || !info?.can_manage || busy) return;
    setBusy(true);
    setProblem(null);
    try {
      await apiPost(`/meetings/${meetingId}/recording/${what}`);
    } catch (e) {
      setProblem(e instanceof Error && e.message ? e.message : "Could not change the meeting recording.");
    } finally {
      setBusy(false);
      void load();
    }
  }, [meetingId, info, busy, load]);

  return { info: gone ? null : info, legacy, change, busy, problem, reload: () => void load() };
}
