// A voice note: play button, 32-bar waveform that seeks, and the time.
import { Pause, Play } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { formatDuration } from "../format/index.js";
import type { Attachment } from "./types.js";
import { startedPlaying, stoppedPlaying, waveformBars } from "./voicePlayback.js";

export function VoiceNotePlayer({ attachment }: { attachment: Attachment }) {
  const audio = useRef<HTMLAudioElement>(null);
  const [playing, setPlaying] = useState(false);
  const [position, setPosition] = useState<number | null>(null);
  const [duration, setDuration] = useState(attachment.duration_ms ?? 0);
  const bars = useMemo(() => waveformBars(attachment.peaks), [attachment.peaks]);
  const fraction = duration > 0 && position !== null ? Math.min(1, position / duration) : 0;

  useEffect(() => {
    const element = audio.current;
    return () => {
      if (element) stoppedPlaying(element);
    };
  }, []);

  const toggle = () => {
    const element = audio.current;
    if (!element) return;
    if (!element.paused) {
      element.pause();
      return;
    }
    startedPlaying(element);
    element.play().catch(() => {
      // A refused start just stops.
      setPlaying(false);
      stoppedPlaying(element);
    });
  };

  const seek = (event: React.MouseEvent<HTMLDivElement>) => {
    const element = audio.current;
    if (!element || duration <= 0) return;
    const box = event.currentTarget.getBoundingClientRect();
    const at = Math.max(0, Math.min(1, (event.clientX - box.left) / Math.max(1, box.width)));
    element.currentTime = (at * duration) / 1000;
    setPosition(at * duration);
  };

  const seconds = Math.round(duration / 1000);
  return (
    <div className="voice-note row gap-3 max-w-full">
      <button
        type="button"
        className="voice-note-play disabled-dim centered no-shrink pointer rounded-full text-white"
        aria-label={playing ? "Pause voice note" : `Play voice note, ${seconds} seconds`}
        onClick={toggle}
        disabled={!attachment.url}
      >
        {playing ? <Pause size={16} aria-hidden="true" /> : <Play size={16} aria-hidden="true" />}
      </button>
      <div className="voice-note-wave row gap-half grow pointer" onClick={seek} aria-hidden="true">
        {bars.map((height, i) => (
          <span key={i} className={i / bars.length < fraction ? "played" : undefined} style={{ height: `${height}%` }} />
        ))}
      </div>
      <span className="voice-note-time no-shrink quiet text-12 tabular">{formatDuration(position !== null ? position : duration)}</span>
      {attachment.url ? (
        <audio
          ref={audio}
          src={attachment.url}
          preload="none"
          onPlay={() => setPlaying(true)}
          onPause={(e) => {
            setPlaying(false);
            stoppedPlaying(e.currentTarget);
          }}
          onEnded={(e) => {
            setPlaying(false);
            setPosition(null);
            stoppedPlaying(e.currentTarget);
          }}
          onTimeUpdate={(e) => !e.currentTarget.paused && setPosition(e.currentTarget.currentTime * 1000)}
          onLoadedMetadata={(e) => Number.isFinite(e.currentTarget.duration) && setDuration(e.currentTarget.duration * 1000)}
        />
      ) : null}
    </div>
  );
}
