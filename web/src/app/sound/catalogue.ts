// The client's own sounds: tones (one file each) and the kinds that play them.

export type SoundTone =
  | "knock"
  | "doubleKnock"
  | "warmLow"
  | "crispLow"
  | "warmAlert"
  | "crispAlert"
  | "warmRing"
  | "crispRing"
  | "pulse"
  | "timerBell"
  | "speakerChime";

export type SoundKind = "message" | "incoming" | "calling" | "timer" | "speaker";

export interface SoundToneInfo {
  key: SoundTone;
  label: string;
  file: string;
}

export const soundTones: readonly SoundToneInfo[] = [
  { key: "knock", label: "Door knock — three knocks", file: "/sounds/knock.wav" },
  { key: "doubleKnock", label: "Door knock — two knocks", file: "/sounds/double-knock.wav" },
  { key: "warmLow", label: "Warm incoming call — low", file: "/sounds/warm-ring-low.wav" },
  { key: "crispLow", label: "Crisp incoming call — low", file: "/sounds/crisp-ring-low.wav" },
  { key: "warmAlert", label: "Warm chime", file: "/sounds/warm-alert.wav" },
  { key: "crispAlert", label: "Crisp chime", file: "/sounds/crisp-alert.wav" },
  { key: "warmRing", label: "Warm incoming call", file: "/sounds/warm-ring.wav" },
  { key: "crispRing", label: "Crisp incoming call", file: "/sounds/crisp-ring.wav" },
  { key: "pulse", label: "Soft calling pulses", file: "/sounds/calling.wav" },
  { key: "timerBell", label: "Timer bell", file: "/sounds/timer-bell.wav" },
  { key: "speakerChime", label: "Speaker chime", file: "/sounds/speaker-chime.wav" },
];

export interface SoundKindInfo {
  label: string;
  /** In menu order. */
  tones: readonly SoundTone[];
  defaultTone: SoundTone;
  defaultVolume: number;
}

export const soundKinds: Readonly<Record<SoundKind, SoundKindInfo>> = {
  message: { label: "Message alerts", tones: ["knock", "doubleKnock", "warmAlert", "crispAlert"], defaultTone: "knock", defaultVolume: 0.9 },
  incoming: { label: "Incoming calls", tones: ["warmRing", "warmLow", "crispRing", "crispLow"], defaultTone: "warmRing", defaultVolume: 0.9 },
  calling: { label: "Outgoing calls", tones: ["pulse", "warmRing", "warmLow", "crispRing", "crispLow"], defaultTone: "pulse", defaultVolume: 0.7 },
  timer: { label: "Timer finished", tones: ["timerBell", "knock", "doubleKnock", "warmAlert", "crispAlert"], defaultTone: "timerBell", defaultVolume: 0.9 },
  speaker: { label: "Speaker test", tones: ["speakerChime", "warmAlert", "crispAlert"], defaultTone: "speakerChime", defaultVolume: 0.85 },
};

export const SOUND_KIND_KEYS = Object.keys(soundKinds) as SoundKind[];

export function toneFile(tone: SoundTone): string {
  return soundTones.find((t) => t.key === tone)!.file;
}
