// The waveform of a voice note: its sampled levels reduced to 48 bars of 0 to 100.
export const PEAK_COUNT = 48;
export const MIN_VOICE_MS = 600;

export function reducePeaks(levels: readonly number[]): number[] {
  const n = levels.length;
  const buckets = Array.from({ length: PEAK_COUNT }, (_, i) => {
    if (n === 0) return 0;
    const from = Math.floor((i * n) / PEAK_COUNT);
    const to = Math.max(from + 1, Math.floor(((i + 1) * n) / PEAK_COUNT));
    let most = 0;
    for (let at = from; at < to && at < n; at++) most = Math.max(most, levels[at]!);
    return most;
  });
  // A silent note stays flat instead of blowing noise up to full height.
  const top = Math.max(0.05, ...buckets);
  return buckets.map((b) => Math.round((b / top) * 100));
}

/** The level of one analyser frame: the largest distance from the midpoint 128, over 128. */
export function levelOf(samples: Uint8Array): number {
  let most = 0;
  for (const s of samples) most = Math.max(most, Math.abs(s - 128));
  return most / 128;
}

export const RECORDING_TYPES = ["audio/webm;codecs=opus", "audio/webm", "audio/mp4", "audio/ogg;codecs=opus"];

export function recordingType(supported: (type: string) => boolean): string | undefined {
  return RECORDING_TYPES.find((type) => supported(type));
}

/** m:ss */
export function elapsedText(ms: number): string {
  const seconds = Math.floor(ms / 1000);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

/** What dictation shows: the text before (with a space unless it ends in one), the words so far, the text after. */
export function dictatedText(before: string, after: string, collected: string, interim: string): { text: string; cursor: number } {
  const spoken = (collected + interim).replace(/\s+/g, " ").replace(/^ /, "");
  const head = before === "" || /\s$/.test(before) || spoken === "" ? before : before + " ";
  return { text: head + spoken + after, cursor: (head + spoken).length };
}
