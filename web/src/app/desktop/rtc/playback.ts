// Remote sound is played by the shell, not by the page's media elements: this watches
// which elements play a remote sound track (playing, not muted, their volume) and hands
// the result to the shell per track, so that a track nobody plays stays silent, as it
// would in a browser (a device in the call without audio hears nothing).

export interface Played {
  track: MediaStreamTrack;
  /** The shell's volume for the track: 0 to 100, and whether it is muted. */
  apply(volume: number, muted: boolean): void;
}

const played = new Set<Played>();
const last = new WeakMap<Played, string>();
let timer: ReturnType<typeof setInterval> | null = null;
let pending = false;
const EVENTS = ["play", "playing", "pause", "volumechange", "emptied", "ended", "loadedmetadata"];

function holds(el: HTMLMediaElement, track: MediaStreamTrack): boolean {
  const src = el.srcObject as MediaStream | null;
  return !!src && typeof src.getTracks === "function" && src.getTracks().includes(track);
}

/** Hands every watched track's state to the shell when it changed. */
export function evaluatePlayback(): void {
  pending = false;
  if (played.size === 0) return;
  const elements = [...document.querySelectorAll<HTMLMediaElement>("audio, video")];
  for (const p of played) {
    let volume = 0;
    for (const el of elements) {
      if (!el.paused && !el.muted && holds(el, p.track)) volume = Math.max(volume, el.volume);
    }
    const live = p.track.readyState === "live" && p.track.enabled;
    const level = live ? Math.round(volume * 100) : 0;
    const muted = level === 0;
    const key = `${level}:${muted}`;
    if (last.get(p) === key) continue;
    last.set(p, key);
    p.apply(level, muted);
  }
}

function soon(): void {
  if (pending) return;
  pending = true;
  queueMicrotask(evaluatePlayback);
}

/** Watches a remote sound track until the returned function is called. */
export function watchPlayback(entry: Played): () => void {
  played.add(entry);
  if (played.size === 1) {
    for (const name of EVENTS) document.addEventListener(name, soon, true);
    // Elements also change without an event (a new source object, removed from the page).
    timer = setInterval(evaluatePlayback, 1000);
  }
  soon();
  return () => {
    if (!played.delete(entry)) return;
    if (played.size > 0) return;
    for (const name of EVENTS) document.removeEventListener(name, soon, true);
    if (timer) clearInterval(timer);
    timer = null;
  };
}
