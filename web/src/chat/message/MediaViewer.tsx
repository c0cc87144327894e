// The full-window viewer over the photos and videos of the shown messages.
import { ChevronLeft, ChevronRight, Download, Maximize, Pause, Play, Volume2, VolumeX, X } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useStableLink, type Attachment } from "../../app/files/index.js";
import { formatDuration } from "../../app/format/index.js";
import { DisplayName, safeName, savedName } from "../../app/names/index.js";
import { ItemBoundary } from "../../app/ui/ItemBoundary.js";

export const MEDIA_FAILED = "That file could not be shown.";

export interface MediaViewerProps {
  items: readonly Attachment[];
  index: number;
  onIndex(index: number): void;
  onClose(): void;
  feedbackAction?: ReactNode;
  headerAction?: ReactNode;
}

const SEEK_STEP_S = 5;

function VideoPlayer({ item }: { item: Attachment }) {
  const video = useRef<HTMLVideoElement>(null);
  const link = useStableLink(item.url);
  const [playing, setPlaying] = useState(false);
  const [time, setTime] = useState(0);
  const [duration, setDuration] = useState((item.duration_ms ?? 0) / 1000);
  const [muted, setMuted] = useState(false);
  const [volume, setVolume] = useState(1);
  const [failed, setFailed] = useState(false);
  // Where to pick up after the link was renewed, and whether it was playing.
  const resume = useRef<{ at: number; play: boolean } | null>(null);

  const toggle = () => {
    const v = video.current;
    if (!v) return;
    if (v.paused) v.play().catch(() => undefined);
    else v.pause();
  };
  const seek = (to: number) => {
    const v = video.current;
    if (v) v.currentTime = Math.max(0, Math.min(duration || v.duration || 0, to));
  };
  const onError = () => {
    const v = video.current;
    const at = v && Number.isFinite(v.currentTime) ? v.currentTime : time;
    // An expired address is renewed once and playback goes on where it stood.
    if (link.renew()) {
      resume.current = { at, play: playing || !(v?.paused ?? true) };
      return;
    }
    setFailed(true);
  };
  const onLoaded = () => {
    const v = video.current!;
    if (Number.isFinite(v.duration)) setDuration(v.duration);
    const pending = resume.current;
    if (pending) {
      resume.current = null;
      v.currentTime = pending.at;
      if (pending.play) v.play().catch(() => undefined);
    }
  };
  const onKey = (event: React.KeyboardEvent) => {
    if ((event.target as HTMLElement).tagName === "INPUT") return;
    if (event.key === " " || event.key === "k") {
      event.preventDefault();
      toggle();
    } else if (event.key === "ArrowRight") {
      event.preventDefault();
      seek(time + SEEK_STEP_S);
    } else if (event.key === "ArrowLeft") {
      event.preventDefault();
      seek(time - SEEK_STEP_S);
    }
  };

  if (failed) {
    return (
      <div className="media-video-failed text-center" role="alert">
        <p>This video could not be played. Retry, or download it to open in another player.</p>
        <button className="font-inherit pointer rounded-pill pad-2-4" type="button" onClick={() => { setFailed(false); link.renew(); video.current?.load(); }}>Retry video</button>
      </div>
    );
  }
  return (
    <div className="media-video stack max-w-full" onKeyDown={onKey} data-video-player="">
      <video className="max-w-full"
        ref={video}
        src={link.source ?? undefined}
        playsInline
        preload="metadata"
        muted={muted}
        onClick={toggle}
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onTimeUpdate={(e) => setTime(e.currentTarget.currentTime)}
        onLoadedMetadata={onLoaded}
        onError={onError}
        onVolumeChange={(e) => setVolume(e.currentTarget.volume)}
      />
      <div className="media-video-controls row gap-2 text-13">
        <button className="centered pointer rounded-full text-white" type="button" aria-label={playing ? "Pause video" : "Play video"} onClick={toggle}>
          {playing ? <Pause size={18} /> : <Play size={18} />}
        </button>
        <input
          type="range"
          aria-label="Seek video"
          aria-valuetext={`${formatDuration(time * 1000)} of ${formatDuration(duration * 1000)}`}
          min={0}
          max={duration || 0}
          step={0.1}
          value={Math.min(time, duration || 0)}
          onChange={(e) => seek(Number(e.target.value))}
        />
        <span aria-label="Playback time">{formatDuration(time * 1000)} / {formatDuration(duration * 1000)}</span>
        <button className="centered pointer rounded-full text-white" type="button" aria-label={muted ? "Unmute video" : "Mute video"} onClick={() => setMuted(!muted)}>
          {muted ? <VolumeX size={18} /> : <Volume2 size={18} />}
        </button>
        <input
          type="range"
          aria-label="Volume"
          min={0}
          max={1}
          step={0.05}
          value={volume}
          onChange={(e) => {
            if (video.current) video.current.volume = Number(e.target.value);
          }}
        />
        <button className="centered pointer rounded-full text-white" type="button" aria-label="Fullscreen video" onClick={() => void video.current?.parentElement?.requestFullscreen?.().catch(() => undefined)}>
          <Maximize size={18} />
        </button>
      </div>
    </div>
  );
}

function Photo({ item }: { item: Attachment }) {
  const link = useStableLink(item.url);
  return <img className="media-photo max-w-full" src={link.source ?? undefined} alt={safeName(item.name)} referrerPolicy="no-referrer" onError={() => link.renew()} />;
}

export function MediaViewer({ items, index, onIndex, onClose, feedbackAction, headerAction }: MediaViewerProps) {
  const item = items[index];
  const panel = useRef<HTMLDivElement>(null);
  const keys = useRef({ index, count: items.length, onIndex, onClose });
  keys.current = { index, count: items.length, onIndex, onClose };
  useEffect(() => {
    const returnTo = document.activeElement as HTMLElement | null;
    panel.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      const { index: at, count, onIndex: go, onClose: close } = keys.current;
      const inPlayer = (event.target as Element | null)?.closest?.("[data-video-player]");
      if (event.key === "Escape") {
        if (document.fullscreenElement) return;
        event.preventDefault();
        close();
      } else if (!inPlayer && event.key === "ArrowRight" && at < count - 1) go(at + 1);
      else if (!inPlayer && event.key === "ArrowLeft" && at > 0) go(at - 1);
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      returnTo?.focus?.();
    };
  }, []);
  if (!item) return null;
  return createPortal(
    <div ref={panel} className="media-viewer stack fixed inset-0 text-white dark-palette" role="dialog" aria-modal="true" aria-label={safeName(item.name)} tabIndex={-1}>
      <header className="row gap-3 pad-3-4">
        <DisplayName className="truncate grow min-w-0 semibold" name={item.name} />
        <span className="media-viewer-position text-13">{index + 1} of {items.length}</span>
        {headerAction}
        {feedbackAction}
        {item.url ? (
          <a className="media-viewer-button font-inherit inline-row gap-1 pointer rounded-pill text-white text-13 no-underline" href={item.url} download={savedName(item.name)} target="_blank" rel="noopener noreferrer">
            <Download size={18} aria-hidden="true" /> Download
          </a>
        ) : null}
        <button type="button" className="media-viewer-button font-inherit inline-row gap-1 pointer rounded-pill text-white text-13 no-underline" onClick={onClose}><X size={18} aria-hidden="true" /> Close</button>
      </header>
      <div className="row gap-2 grow min-h-0 pad-4">
        <button type="button" className="media-viewer-step centered no-shrink pointer rounded-full text-white" aria-label="Previous" disabled={index === 0} onClick={() => onIndex(index - 1)}>
          <ChevronLeft size={28} />
        </button>
        <div className="row justify-center grow min-w-0 full-height" key={item.id}>
          <ItemBoundary fallback={<p className="flush color-inherit" role="alert">{MEDIA_FAILED}</p>}>
            {item.kind === "video" ? <VideoPlayer item={item} /> : <Photo item={item} />}
          </ItemBoundary>
        </div>
        <button type="button" className="media-viewer-step centered no-shrink pointer rounded-full text-white" aria-label="Next" disabled={index >= items.length - 1} onClick={() => onIndex(index + 1)}>
          <ChevronRight size={28} />
        </button>
      </div>
    </div>,
    document.body,
  );
}
