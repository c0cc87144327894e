// Plays one of the client's sounds with the current owner's tone and volume.
import { type SoundKind, toneFile } from "./catalogue";
import { SOUNDS_CHANGE_EVENT, isSoundPrefsKey, onSoundOwnerChange, readSoundPrefs, soundOwner } from "./prefs";
import { toneAddress } from "./toneAddress";

export interface PlaySoundOptions {
  loop?: boolean;
  /** An audio output device id; routing there must work or the sound does not play. */
  sinkId?: string;
  onEnded?: () => void;
}

export interface PlayingSound {
  /** Stops the sound; safe to call more than once. */
  stop: () => void;
  /** Whether the first attempt to play began playback. */
  started: Promise<boolean>;
}

interface Entry {
  kind: SoundKind;
  audio: HTMLAudioElement;
  stop: () => void;
}

const playing = new Set<Entry>();
let watching = false;

function followVolumes(): void {
  const prefs = readSoundPrefs(soundOwner());
  for (const entry of playing) entry.audio.volume = prefs[entry.kind].volume;
}

// Installed once, on the first sound: volume changes made here arrive as the
// window event, those of other tabs as storage events.
function watchPreferences(): void {
  if (watching) return;
  watching = true;
  window.addEventListener(SOUNDS_CHANGE_EVENT, followVolumes);
  window.addEventListener("storage", (event) => {
    if (event.key === null || isSoundPrefsKey(event.key)) followVolumes();
  });
  onSoundOwnerChange(() => {
    for (const entry of [...playing]) entry.stop();
  });
}

type RoutableAudio = HTMLAudioElement & { setSinkId?: (id: string) => Promise<void> };

export function playSound(kind: SoundKind, options: PlaySoundOptions = {}): PlayingSound {
  watchPreferences();
  const pref = readSoundPrefs(soundOwner())[kind];
  const audio: RoutableAudio = new Audio();
  audio.preload = "auto";
  audio.loop = options.loop === true;
  audio.volume = pref.volume;
  const address = toneAddress(toneFile(pref.tone));

  let stopped = false;
  const gestureEvents = ["pointerdown", "keydown"] as const;
  const retry = (): void => {
    removeGestureListeners();
    if (!stopped) audio.play().catch(() => stop());
  };
  const removeGestureListeners = (): void => {
    for (const name of gestureEvents) window.removeEventListener(name, retry, true);
  };

  const stop = (): void => {
    if (stopped) return;
    stopped = true;
    removeGestureListeners();
    playing.delete(entry);
    audio.pause();
    audio.removeAttribute("src");
    audio.load();
  };
  const entry: Entry = { kind, audio, stop };
  playing.add(entry);

  audio.addEventListener("ended", () => {
    if (stopped) return;
    stop();
    options.onEnded?.();
  });
  audio.addEventListener("error", () => stop());

  const start = async (): Promise<boolean> => {
    if (options.sinkId && typeof audio.setSinkId === "function") {
      try {
        await audio.setSinkId(options.sinkId);
      } catch {
        stop();
        return false;
      }
    }
    if (stopped) return false;
    try {
      audio.src = await address;
    } catch {
      stop();
      return false;
    }
    if (stopped) return false;
    try {
      await audio.play();
      return !stopped;
    } catch (error) {
      // A ring must still be heard once the person touches the page.
      if (!stopped && audio.loop && error instanceof DOMException && error.name === "NotAllowedError") {
        for (const name of gestureEvents) window.addEventListener(name, retry, true);
      } else {
        stop();
      }
      return false;
    }
  };

  return { stop, started: start() };
}

/** How many sounds are playing (for diagnostics and tests). */
export function playingSoundCount(): number {
  return playing.size;
}
