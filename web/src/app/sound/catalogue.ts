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
  { key: "knock", label: "Door knock — three knocks", file: "/sounds/message.mp3" },
  { key: "doubleKnock", label: "Door knock — two knocks", file: "/sounds/double-knock.mp3" },
  { key: "warmLow", label: "Warm incoming call — low", file: "/sounds/warm-ring-low.mp3" },
  { key: "crispLow", label: "Crisp incoming call — low", file: "/sounds/crisp-ring-low.mp3" },
  { key: "warmAlert", label: "Warm chime", file: "/sounds/warm-alert.mp3" },
  { key: "crispAlert", label: "Crisp chime", file: "/sounds/crisp-alert.mp3" },
  { key: "warmRing", label: "Warm incoming call", file: "/sounds/incoming-call.mp3" },
  { key: "crispRing", label: "Crisp incoming call", file: "/sounds/crisp-ring.mp3" },
  { key: "pulse", label: "Soft calling pulses", file: "/sounds/calling.mp3" },
  { key: "timerBell", label: "Timer bell", file: "/sounds/timer.mp3" },
  { key: "speakerChime", label: "Speaker chime", file: "/sounds/speaker-test.mp3" },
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
