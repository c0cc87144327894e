// A meeting's transcript on its page: every page of lines, the coverage notice,
// times that seek the recording, refresh and copy.
import { useCallback, useEffect, useRef, useState } from "react";
import { ApiError, apiRequest } from "../../app/api/index.js";
import { Button } from "../../app/ui/index.js";

export interface TranscriptLine {
  id: string;
  user_id: string;
  speaker: string;
  body: string;
  spoken_at: string;
  captured_at: string | null;
  recording_start_ms: number | null;
  recording_end_ms: number | null;
}

export interface TranscriptBatch {
  on: boolean;
  coverage: { state: string; paused: number; failed_clips: number; unavailable: number };
  lines: TranscriptLine[];
  next_cursor: string | null;
}

const position = (ms: number) => {
  const s = Math.floor(ms / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
};

/** The time a line shows: its place in the recording, else the time of day it was said. */
export function lineTime(line: TranscriptLine): string {
  if (line.recording_start_ms !== null) {
    return line.recording_end_ms !== null
      ? `${position(line.recording_start_ms)}–${position(line.recording_end_ms)}`
      : position(line.recording_start_ms);
  }
  return new Date(line.captured_at ?? line.spoken_at).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit", second: "2-digit" });
}

export function coverageNotice(c: TranscriptBatch["coverage"] | undefined): string | null {
  if (!c || (c.state !== "partial" && c.state !== "failed")) return null;
  let text = c.state === "failed" ? "Transcription failed." : "This transcript is partial.";
  if (c.paused > 0) text += " A participant paused transcription.";
  if (c.failed_clips + c.unavailable > 0) text += " Some speech could not be saved.";
  return text;
}

/** The copied text: title, notice, then one line per entry, the parts apart by blank lines. */
export function transcriptText(title: string, notice: string | null, lines: TranscriptLine[]): string {
  const body = lines.map((l) => `[${lineTime(l)}] ${l.speaker}: ${l.body}`).join("\n");
  return [title, notice, body].filter((part): part is string => !!part).join("\n\n");
}

export interface TranscriptViewProps {
  meetingId: string;
  title: string;
  meId: string | null;
  /** Seeks the recording player; absent when no recording can play. */
  onPlay?: (ms: number) => boolean;
}

export function TranscriptView({ meetingId, title, meId, onPlay }: TranscriptViewProps) {
  const [lines, setLines] = useState<TranscriptLine[] | null>(null);
  const [coverage, setCoverage] = useState<TranscriptBatch["coverage"]>();
  const [hidden, setHidden] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [copied, setCopied] = useState<string | null>(null);
  const run = useRef(0);

  const load = useCallback(async () => {
    const mine = ++run.current;
    setProblem(null);
    try {
      const all: TranscriptLine[] = [];
      let cursor: string | null = null;
      let first: TranscriptBatch | null = null;
      do {
        const page: TranscriptBatch = await apiRequest<TranscriptBatch>(
          `/meetings/${meetingId}/transcript?limit=500${cursor ? `&cursor=${encodeURIComponent(cursor)}` : ""}`);
        if (mine !== run.current) return;
        first ??= page;
        if (!page.on) return setHidden(true);
        all.push(...page.lines);
        cursor = page.next_cursor;
      } while (cursor);
      setCoverage(first.coverage);
      setLines(all);
      setHidden(false);
    } catch (e) {
      if (mine !== run.current) return;
      if (e instanceof ApiError && [401, 403, 404].includes(e.status)) setHidden(true);
      else setProblem("The transcript could not be loaded.");
    }
  }, [meetingId]);

  useEffect(() => {
    void load();
  }, [load]);

  if (hidden) return null;
  const notice = coverageNotice(coverage);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(transcriptText(title, notice, lines ?? []));
      setCopied("Copied");
    } catch {
      setCopied("Select and copy the transcript text below.");
    }
  };
  return (
    <section className="meeting-transcript stack gap-2" aria-label="Transcript">
      <div className="toolbar meeting-transcript-head gap-2">
        <h2 className="flush text-18">Transcript</h2>
        <Button variant="ghost" onClick={() => void load()}>Refresh</Button>
        <Button variant="secondary" disabled={!lines || lines.length === 0} onClick={() => void copy()}>Copy transcript</Button>
        {copied ? <span role="status">{copied}</span> : null}
      </div>
      {notice ? <p className="meeting-note flush">{notice}</p> : null}
      {problem ? <p role="alert">{problem}</p> : lines === null ? <p>Loading transcript…</p>
        : lines.length === 0 ? <p>No speech has been transcribed.</p> : (
          <ol className="stack-list meeting-transcript-lines">
            {lines.map((l) => {
              const time = lineTime(l);
              const speaker = l.speaker + (l.user_id === meId ? " (you)" : "");
              const at = l.recording_start_ms;
              return (
                <li key={l.id}>
                  <strong>{speaker}</strong>{" "}
                  {at !== null && onPlay ? (
                    <button className="meeting-transcript-time unpadded" aria-label={`Play ${l.speaker} at ${time}`} onClick={() => onPlay(at)}>{time}</button>
                  ) : <span className="meeting-transcript-time unpadded">{time}</span>}
                  <p>{l.body}</p>
                </li>
              );
            })}
          </ol>
        )}
    </section>
  );
}
