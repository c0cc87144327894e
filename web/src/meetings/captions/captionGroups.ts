// The live transcript panel reads as turns: one speaker's lines that follow
// each other closely are one block under one name and time.
import type { CaptionLine } from "./liveCaptions.js";

export const GROUP_GAP_MS = 30_000;

export interface CaptionGroup {
  id: string;
  speaker: string;
  mine: boolean;
  at: number;
  texts: string[];
}

export function groupCaptions(lines: readonly CaptionLine[]): CaptionGroup[] {
  const groups: CaptionGroup[] = [];
  let last: CaptionLine | null = null;
  for (const l of lines) {
    const g = groups.at(-1);
    if (g && last && last.mine === l.mine && last.speaker === l.speaker && l.at - last.at <= GROUP_GAP_MS) g.texts.push(l.text);
    else groups.push({ id: l.id, speaker: l.mine ? "You" : l.speaker, mine: l.mine, at: l.at, texts: [l.text] });
    last = l;
  }
  return groups;
}

/** Hours and minutes of the local time of day. */
export const captionTime = (at: number): string =>
  new Date(at).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });
