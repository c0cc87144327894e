// The room recording of a meeting, part by part: playing from a moment, going
// on into the next part where this one ended, and renewing an address that
// expired while playing.
import { useEffect, useRef, useState, type MutableRefObject } from "react";
import { apiOrigin, apiPost } from "../../app/api/index.js";
import { Button } from "../../app/ui/index.js";
import type { MeetingRecording } from "./useMeetingRecording.js";

type Segment = MeetingRecording["segments"][number];

const startOf = (s: Segment) => Date.parse(s.started_at);
const endOf = (s: Segment) => (s.ended_at ? Date.parse(s.ended_at) : Infinity);

/** Parts in playing order: by start, then index. */
export const inOrder = (segments: Segment[]): Segment[] =>
  [...segments].sort((a, b) => startOf(a) - startOf(b) || a.index - b.index);

/** The part a moment (ms since the first part began) falls in, and where in it: the last part that covers it. */
export function partAt(segments: Segment[], ms: number): { segment: Segment; offsetMs: number } | null {
  const ordered = inOrder(segments);
  if (ordered.length === 0) return null;
  const at = startOf(ordered[0]!) + ms;
  const hit = [...ordered].reverse().find((s) => startOf(s) <= at && at < endOf(s));
  return hit ? { segment: hit, offsetMs: at - startOf(hit) } : null;
}

/** Where playing goes on after a part whose media ended at `mediaEnd`: the next part that ends later. */
export function nextPart(segments: Segment[], current: Segment, mediaEnd: number): { segment: Segment; offsetMs: number } | null {
  const ordered = inOrder(segments);
  const next = ordered.slice(ordered.indexOf(current) + 1).find((s) => endOf(s) > mediaEnd);
  return next ? { segment: next, offsetMs: Math.max(0, mediaEnd - startOf(next)) } : null;
}

export function recordingStatus(info: MeetingRecording): string | null {
  const state = info.state === "partial" ? "Part of the meeting could not be recorded."
    : info.state === "failed" ? "Meeting recording failed."
      : info.state === "stopping" ? "The recording is being saved." : null;
  return [state, info.problem].filter(Boolean).join(" ") || null;
}

export interface RecordingPlayerProps {
  meetingId: string;
  title: string;
  recording: MeetingRecording | null;
  /** Filled with the seek the transcript's times use. */
  seek?: MutableRefObject<((ms: number) => boolean) | null>;
}

export function RecordingPlayer({ meetingId, title, recording, seek }: RecordingPlayerProps) {
  const video = useRef<HTMLVideoElement>(null);
  const current = useRef<{ segment: Segment; healthy: boolean; renewed: boolean; renewedAt: number | null } | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const segments = inOrder((recording?.segments ?? []).filter((s) => s.ended_at !== null));

  const open = async (segment: Segment, offsetSec: number, renewing = false) => {
    const el = video.current;
    if (!el) return;
    setProblem(null);
    const c = current.current;
    if (!renewing && c?.segment.id === segment.id && c.healthy && !el.error) {
      el.currentTime = offsetSec;
      void el.play().catch(() => undefined);
      return;
    }
    setStatus("Opening recording…");
    try {
      const { url } = await apiPost<{ url: string }>(`/meetings/${meetingId}/recording/segments/${segment.id}/playback`);
      current.current = { segment, healthy: true, renewed: renewing || (c?.segment.id === segment.id && c.renewed), renewedAt: renewing ? offsetSec : null };
      el.src = new URL(url, apiOrigin).href;
      el.onloadedmetadata = () => {
        el.currentTime = offsetSec;
        void el.play().catch(() => undefined);
      };
      setStatus(null);
    } catch (e) {
      setStatus(null);
      setProblem(e instanceof Error && e.message ? e.message : "This recording could not be opened.");
    }
  };

  useEffect(() => {
    if (!seek) return;
    seek.current = (ms: number) => {
      const hit = partAt(segments, ms);
      if (hit) void open(hit.segment, hit.offsetMs / 1000);
      return hit !== null;
    };
    return () => {
      seek.current = null;
    };
  });

  const ended = () => {
    const c = current.current;
    const el = video.current;
    if (!c || !el) return;
    const next = nextPart(segments, c.segment, startOf(c.segment) + el.duration * 1000);
    if (next) void open(next.segment, next.offsetMs / 1000);
  };

  const failed = () => {
    const c = current.current;
    const el = video.current;
    if (!c || !el) return;
    c.healthy = false;
    const at = el.currentTime;
    // An address that failed again close to where it was renewed is not coming back.
    if (c.renewed && (c.renewedAt === null || Math.abs(at - c.renewedAt) < 4)) {
      setProblem("Playback was interrupted. Select the recording to try again.");
      return;
    }
    void open(c.segment, at, true);
  };

  if (!recording || (segments.length === 0 && !recordingStatus(recording))) return null;
  const text = recordingStatus(recording);
  return (
    <section className="meeting-recording stack gap-2" aria-label="Meeting recording">
      <h2 className="flush text-18">Meeting recording</h2>
      <div className="flex wrap gap-2">
        {segments.length === 1 ? <Button variant="secondary" onClick={() => void open(segments[0]!, 0)}>Play recording</Button>
          : segments.map((s, i) => <Button key={s.id} variant="secondary" onClick={() => void open(s, 0)}>Play part {i + 1}</Button>)}
      </div>
      {text ? <p className="meeting-note flush">{text}</p> : null}
      {status ? <p className="meeting-note flush">{status}</p> : null}
      {problem ? <p role="alert">{problem}</p> : null}
      <video ref={video} className="meeting-recording-video full-width rounded-sm" controls playsInline aria-label={`Recording of ${title}`} onEnded={ended} onError={failed} />
    </section>
  );
}
