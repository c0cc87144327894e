// Only one voice note plays on the page: starting one pauses the one before.
let playing: HTMLAudioElement | null = null;

export function startedPlaying(audio: HTMLAudioElement): void {
  if (playing && playing !== audio) playing.pause();
  playing = audio;
}

export function stoppedPlaying(audio: HTMLAudioElement): void {
  if (playing === audio) playing = null;
}

export const BAR_COUNT = 32;
const DEFAULT_BAR = 30;
const LOWEST_BAR = 12;

/** 32 bar heights in percent: each the largest peak of its share of the list, at least 12. */
export function waveformBars(peaks: readonly number[] | null | undefined): number[] {
  const list = (peaks ?? []).filter((p) => Number.isFinite(p) && p >= 0);
  if (list.length === 0) return Array.from({ length: BAR_COUNT }, () => DEFAULT_BAR);
  // Peaks come as fractions or as percentages; both draw the same.
  const scale = Math.max(...list) <= 1 ? 100 : 1;
  const n = list.length;
  return Array.from({ length: BAR_COUNT }, (_, i) => {
    const from = Math.floor((i * n) / BAR_COUNT);
    const to = Math.max(Math.floor(((i + 1) * n) / BAR_COUNT), from + 1);
    const top = Math.max(...list.slice(from, Math.min(to, n)).concat(list[Math.min(from, n - 1)]!));
    return Math.max(LOWEST_BAR, Math.min(100, top * scale));
  });
}
