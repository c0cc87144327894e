import { describe, expect, it } from "vitest";
import { formatClock, formatDuration, formatShortDuration } from "./durations";

describe("formatDuration", () => {
  it.each([
    [0, "0:00"],
    [-5_000, "0:00"],
    [499, "0:00"],
    [500, "0:01"],
    [59_499, "0:59"],
    [59_500, "1:00"],
    [187_000, "3:07"],
    [3_600_000, "60:00"],
  ])("%d ms -> %s", (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });
});

describe("formatClock", () => {
  it.each([
    [0, "00:00:00"],
    [-1, "00:00:00"],
    [999, "00:00:00"],
    [3_723_000, "01:02:03"],
    [3_599_999, "00:59:59"],
    [90_000_000, "25:00:00"],
  ])("%d ms -> %s", (ms, text) => {
    expect(formatClock(ms)).toBe(text);
  });
});

describe("formatShortDuration", () => {
  it.each([
    [0, "0m"],
    [-60_000, "0m"],
    [1, "<1m"],
    [20_000, "<1m"],
    [29_999, "<1m"],
    [30_000, "<1m"],
    [59_999, "<1m"],
    [60_000, "1m"],
    [89_999, "1m"],
    [90_000, "2m"],
    [45 * 60_000, "45m"],
    [3_569_999, "59m"],
    [3_570_000, "1h 00m"],
    [3_900_000, "1h 05m"],
    [12 * 3_600_000 + 30 * 60_000, "12h 30m"],
  ])("%d ms -> %s", (ms, text) => {
    expect(formatShortDuration(ms)).toBe(text);
  });
});
