// Changing a tone or volume: stored for the sound owner on this device, heard
// at once by playing sounds and by other panels through the change event.
import { SOUNDS_CHANGE_EVENT, type SoundKind, soundKinds, soundOwner, soundPrefsKey, readSoundPrefs, type SoundTone } from "../../app/sound/index.js";

export function setSoundPref(kind: SoundKind, change: { tone?: string; volume?: number }): void {
  const info = soundKinds[kind];
  if (!info) return;
  const prefs = readSoundPrefs(soundOwner());
  const next = { ...prefs[kind] };
  if (change.tone !== undefined) {
    if (!(info.tones as readonly string[]).includes(change.tone)) return;
    next.tone = change.tone as SoundTone;
  }
  if (change.volume !== undefined) {
    if (typeof change.volume !== "number" || !Number.isFinite(change.volume)) return;
    next.volume = Math.min(1, Math.max(0, change.volume));
  }
  try {
    localStorage.setItem(soundPrefsKey(soundOwner()), JSON.stringify({ ...prefs, [kind]: next }));
  } catch {
    // Unstored, the choice lasts only as long as nothing reads it again.
  }
  window.dispatchEvent(new Event(SOUNDS_CHANGE_EVENT));
}
