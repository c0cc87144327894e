// Records a voice note in the page: the microphone through a media recorder, its
// level sampled every 100 ms for the waveform, and a screen wake lock while it runs.
import { useCallback, useEffect, useRef, useState } from "react";
import { clock } from "../../app/api/clock.js";
import { levelOf, MIN_VOICE_MS, recordingType, reducePeaks } from "./peaks.js";

export const NO_RECORDING = "This browser can't record voice notes.";
export const NO_MICROPHONE = "We couldn't find a microphone.";
export const MICROPHONE_REFUSED = "Vorpin can't use your microphone. Allow it in your browser's settings and try again.";

export interface VoiceNote {
  blob: Blob;
  duration_ms: number;
  peaks: number[];
}

interface Recording {
  stream: MediaStream;
  recorder: MediaRecorder;
  chunks: Blob[];
  started: number;
  levels: number[];
  sampler: unknown;
  ticker: unknown;
  audio: AudioContext | null;
  wake: { release(): Promise<void> } | null;
}

export interface VoiceNoteRecorderValue {
  recording: boolean;
  elapsed: number;
  start(): Promise<string | null>;
  stop(): Promise<VoiceNote | null>;
  cancel(): void;
}

function release(r: Recording): void {
  const on = clock();
  on.clearTimeout(r.sampler);
  on.clearTimeout(r.ticker);
  for (const track of r.stream.getTracks()) track.stop();
  void r.audio?.close().catch(() => undefined);
  void r.wake?.release().catch(() => undefined);
}

export function useVoiceNoteRecorder(): VoiceNoteRecorderValue {
  const current = useRef<Recording | null>(null);
  const [recording, setRecording] = useState(false);
  const [elapsed, setElapsed] = useState(0);

  const cancel = useCallback(() => {
    const r = current.current;
    current.current = null;
    if (!r) return;
    r.recorder.ondataavailable = null;
    if (r.recorder.state !== "inactive") r.recorder.stop();
    release(r);
    setRecording(false);
    setElapsed(0);
  }, []);

  // Leaving the composer throws the recording away.
  useEffect(() => cancel, [cancel]);

  const start = useCallback(async (): Promise<string | null> => {
    if (current.current) return null;
    if (typeof MediaRecorder === "undefined" || !navigator.mediaDevices?.getUserMedia) return NO_RECORDING;
    let stream: MediaStream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    } catch (failure) {
      const name = (failure as { name?: string }).name;
      return name === "NotFoundError" || name === "DevicesNotFoundError" ? NO_MICROPHONE : MICROPHONE_REFUSED;
    }
    const type = recordingType((t) => MediaRecorder.isTypeSupported(t));
    let recorder: MediaRecorder;
    try {
      recorder = new MediaRecorder(stream, type ? { mimeType: type } : undefined);
    } catch {
      stream.getTracks().forEach((t) => t.stop());
      return NO_RECORDING;
    }
    const r: Recording = { stream, recorder, chunks: [], started: clock().now(), levels: [], sampler: null, ticker: null, audio: null, wake: null };
    recorder.ondataavailable = (event) => event.data.size > 0 && r.chunks.push(event.data);
    recorder.start(1_000);
    try {
      const audio = new AudioContext();
      const analyser = audio.createAnalyser();
      analyser.fftSize = 512;
      audio.createMediaStreamSource(stream).connect(analyser);
      const samples = new Uint8Array(analyser.fftSize);
      r.audio = audio;
      const sample = () => {
        analyser.getByteTimeDomainData(samples);
        r.levels.push(levelOf(samples));
        r.sampler = clock().setTimeout(sample, 100);
      };
      r.sampler = clock().setTimeout(sample, 100);
    } catch {
      // No waveform, the note still records.
    }
    const tick = () => {
      setElapsed(clock().now() - r.started);
      r.ticker = clock().setTimeout(tick, 250);
    };
    r.ticker = clock().setTimeout(tick, 250);
    const wakeLock = (navigator as Navigator & { wakeLock?: { request(type: "screen"): Promise<{ release(): Promise<void> }> } }).wakeLock;
    wakeLock?.request("screen").then((lock) => (current.current === r ? (r.wake = lock) : void lock.release()), () => undefined);
    current.current = r;
    setElapsed(0);
    setRecording(true);
    return null;
  }, []);

  const stop = useCallback(async (): Promise<VoiceNote | null> => {
    const r = current.current;
    if (!r) return null;
    current.current = null;
    const duration_ms = clock().now() - r.started;
    const stopped = new Promise<void>((resolve) => (r.recorder.onstop = () => resolve()));
    if (r.recorder.state !== "inactive") r.recorder.stop();
    else r.recorder.onstop?.(new Event("stop"));
    await stopped;
    release(r);
    setRecording(false);
    setElapsed(0);
    if (duration_ms < MIN_VOICE_MS || r.chunks.length === 0) return null;
    const blob = new Blob(r.chunks, { type: r.recorder.mimeType || "audio/webm" });
    return { blob, duration_ms, peaks: reducePeaks(r.levels) };
  }, []);

  return { recording, elapsed, start, stop, cancel };
}
