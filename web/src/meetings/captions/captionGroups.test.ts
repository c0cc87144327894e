import { describe, expect, it } from "vitest";
import { groupCaptions } from "./captionGroups";
import type { CaptionLine } from "./liveCaptions";

const line = (n: number, speaker: string, at: number, mine = false): CaptionLine => ({ id: `l${n}`, speaker, at, mine, text: `t${n}` });

describe("live transcript turns", () => {
  it.each([
    ["joins one speaker's lines within 30 s", [line(1, "Mina", 0), line(2, "Mina", 30_000)], [["Mina", ["t1", "t2"]]]],
    ["parts them after a longer pause", [line(1, "Mina", 0), line(2, "Mina", 30_001)], [["Mina", ["t1"]], ["Mina", ["t2"]]]],
    ["measures the pause from the group's last line", [line(1, "Mina", 0), line(2, "Mina", 25_000), line(3, "Mina", 50_000)], [["Mina", ["t1", "t2", "t3"]]]],
    ["parts them when someone else speaks between", [line(1, "Mina", 0), line(2, "Olivia", 1000), line(3, "Mina", 2000)],
      [["Mina", ["t1"]], ["Olivia", ["t2"]], ["Mina", ["t3"]]]],
    ["names my own lines You and joins them, apart from another's of my name",
      [line(1, "Mina", 0, true), line(2, "Mina", 1000, true), line(3, "Mina", 2000)], [["You", ["t1", "t2"]], ["Mina", ["t3"]]]],
  ])("%s", (_, lines, expected) => {
    expect(groupCaptions(lines).map((g) => [g.speaker, g.texts])).toEqual(expected);
  });
});
