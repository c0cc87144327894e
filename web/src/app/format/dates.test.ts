import { describe, expect, it } from "vitest";
import { dayLabel, formatFullDateTime, formatShortDateTime, formatTime, sameDay } from "./dates";

// Local-time constructors keep these independent of the machine's time zone;
// the checks look at structure, not at one locale's exact wording.
const now = new Date(2024, 5, 12, 10, 0);
const day = (y: number, m: number, d: number, h = 12, min = 0) => new Date(y, m, d, h, min);

describe("formatTime", () => {
  it.each([
    [day(2024, 0, 1, 9, 5), /^09\D05$/],
    [day(2024, 0, 1, 21, 5), /^21\D05$/],
    [day(2024, 0, 1, 0, 0), /^00\D00$/],
  ])("%s", (date, form) => {
    expect(formatTime(date)).toMatch(form);
  });

  it("accepts ISO text and gives nothing for an invalid date", () => {
    expect(formatTime(day(2024, 0, 1, 13, 45).toISOString())).toMatch(/^13\D45$/);
    expect(formatTime("not a date")).toBe("");
  });
});

describe("sameDay", () => {
  it.each([
    [day(2024, 5, 12, 0, 0), day(2024, 5, 12, 23, 59), true],
    [day(2024, 5, 12, 23, 59), day(2024, 5, 13, 0, 0), false],
    [day(2024, 5, 12), day(2023, 5, 12), false],
    [day(2024, 5, 12), day(2024, 6, 12), false],
  ])("%s and %s -> %s", (a, b, same) => {
    expect(sameDay(a, b)).toBe(same);
  });
});

describe("dayLabel", () => {
  it.each([
    [day(2024, 5, 12, 0, 1), "Today, "],
    [day(2024, 5, 11, 23, 59), "Yesterday, "],
    [day(2024, 5, 10), ""],
    [day(2023, 5, 12), ""],
  ])("%s starts with %j", (date, prefix) => {
    const label = dayLabel(date, now);
    expect(label.startsWith(prefix)).toBe(true);
    expect(label.length).toBeGreaterThan(prefix.length);
    if (prefix === "") expect(label).not.toMatch(/Today|Yesterday/);
  });

  it("knows yesterday across a month and a year boundary", () => {
    expect(dayLabel(day(2024, 1, 29), day(2024, 2, 1, 8))).toMatch(/^Yesterday, /);
    expect(dayLabel(day(2023, 11, 31), day(2024, 0, 1, 8))).toMatch(/^Yesterday, /);
  });
});

describe("formatShortDateTime", () => {
  it("gives nothing for no date", () => {
    expect(formatShortDateTime(null, now)).toBe("");
    expect(formatShortDateTime(undefined, now)).toBe("");
    expect(formatShortDateTime("garbage", now)).toBe("");
  });

  it.each([
    ["today", day(2024, 5, 12, 8, 30), /^Today, 08\D30$/],
    ["yesterday", day(2024, 5, 11, 18, 5), /^Yesterday, 18\D05$/],
    ["this year", day(2024, 1, 3, 7, 15), /^(?!Today|Yesterday).*\d.*, 07\D15$/],
  ])("%s", (_, date, form) => {
    expect(formatShortDateTime(date, now)).toMatch(form);
  });

  it("shows the year and no time for another year", () => {
    const text = formatShortDateTime(day(2022, 1, 3, 7, 15), now);
    expect(text).toContain("2022");
    expect(text).not.toMatch(/07\D15/);
  });
});

describe("formatFullDateTime", () => {
  it("gives the year and the time, or nothing", () => {
    const text = formatFullDateTime(day(2022, 1, 3, 7, 15));
    expect(text).toContain("2022");
    expect(text).toMatch(/7\D15/);
    expect(formatFullDateTime(null)).toBe("");
  });
});
