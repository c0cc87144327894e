// Tone and volume per sound kind, stored per person on this device.
import { SOUND_KIND_KEYS, type SoundKind, type SoundTone, soundKinds } from "./catalogue";

export interface SoundPref {
  tone: SoundTone;
  volume: number;
}

export type SoundPrefs = Record<SoundKind, SoundPref>;

export const SOUNDS_CHANGE_EVENT = "vorpin-sounds-change";
const KEY_PREFIX = "vorpin.sounds.v1.";

/** The storage key of an owner's preferences; null is the signed-out guest. */
export function soundPrefsKey(owner: string | null): string {
  return KEY_PREFIX + (owner ?? "guest");
}

export function isSoundPrefsKey(key: string | null): boolean {
  return key !== null && key.startsWith(KEY_PREFIX);
}

export function defaultSoundPrefs(): SoundPrefs {
  const prefs = {} as SoundPrefs;
  for (const kind of SOUND_KIND_KEYS) prefs[kind] = { tone: soundKinds[kind].defaultTone, volume: soundKinds[kind].defaultVolume };
  return prefs;
}

function readStored(owner: string | null): unknown {
  try {
    const text = localStorage.getItem(soundPrefsKey(owner));
    return text === null ? null : JSON.parse(text);
  } catch {
    return null;
  }
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The owner's preferences; anything missing or out of range falls back per kind. */
export function readSoundPrefs(owner: string | null): SoundPrefs {
  const prefs = defaultSoundPrefs();
  const stored = readStored(owner);
  if (!isRecord(stored)) return prefs;
  for (const kind of SOUND_KIND_KEYS) {
    const entry = stored[kind];
    if (!isRecord(entry)) continue;
    const { tone, volume } = entry;
    if (typeof tone === "string" && (soundKinds[kind].tones as readonly string[]).includes(tone)) {
      prefs[kind].tone = tone as SoundTone;
    }
    if (typeof volume === "number" && Number.isFinite(volume)) prefs[kind].volume = Math.min(1, Math.max(0, volume));
  }
  return prefs;
}

let owner: string | null = null;
const ownerListeners = new Set<() => void>();

export function soundOwner(): string | null {
  return owner;
}

/** Set by the sign-in layer to the signed-in person's id (null when signed out). */
export function setSoundOwner(next: string | null): void {
  if (next === owner) return;
  owner = next;
  for (const listener of ownerListeners) listener();
  window.dispatchEvent(new Event(SOUNDS_CHANGE_EVENT));
}

export function onSoundOwnerChange(listener: () => void): () => void {
  ownerListeners.add(listener);
  return () => ownerListeners.delete(listener);
}
