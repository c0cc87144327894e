import { describe, expect, it } from "vitest";
import { dictatedText, elapsedText, levelOf, reducePeaks } from "./peaks.js";

describe("voice note waveform", () => {
  it("gives 48 zeros for silence and for no levels at all", () => {
    expect(reducePeaks(Array(20).fill(0.01))).toEqual(Array(48).fill(20));
    expect(reducePeaks(Array(20).fill(0))).toEqual(Array(48).fill(0));
    expect(reducePeaks([])).toEqual(Array(48).fill(0));
  });

  it("takes each bucket's largest level, scaled to the loudest", () => {
    const levels = Array.from({ length: 96 }, (_, i) => (i === 50 ? 0.8 : 0.2));
    const peaks = reducePeaks(levels);
    expect(peaks).toHaveLength(48);
    expect(peaks[25]).toBe(100);
    expect(peaks[0]).toBe(25);
    // Fewer levels than bars: each bar still takes one.
    expect(reducePeaks([0.5, 1])).toEqual([...Array(24).fill(50), ...Array(24).fill(100)]);
  });

  it("reads a level from the distance to the midpoint and writes the time as m:ss", () => {
    expect(levelOf(new Uint8Array([128, 120, 192]))).toBe(0.5);
    expect(elapsedText(65_400)).toBe("1:05");
  });
});

describe("dictated text", () => {
  it.each([
    ["Hello", " world", "there", " you", "Hello there you world", 15],
    ["Hello ", "", "  two   words ", "", "Hello two words ", 16],
    ["", "!", "hi", "", "hi!", 2],
  ])("%j + spoken + %j", (before, after, collected, interim, text, cursor) => {
    expect(dictatedText(before, after, collected, interim)).toEqual({ text, cursor });
  });
});
