export { type SoundKind, type SoundKindInfo, type SoundTone, type SoundToneInfo, soundKinds, soundTones, toneFile } from "./catalogue";
export { type PlaySoundOptions, type PlayingSound, playSound, playingSoundCount } from "./playSound";
export {
  SOUNDS_CHANGE_EVENT,
  type SoundPref,
  type SoundPrefs,
  defaultSoundPrefs,
  isSoundPrefsKey,
  onSoundOwnerChange,
  readSoundPrefs,
  setSoundOwner,
  soundOwner,
  soundPrefsKey,
} from "./prefs";
export { RING_VIBRATION, RING_VIBRATION_EVERY_MS, useIncomingRing } from "./useIncomingRing";
