import { describe, expect, it } from "vitest";
import { addMinute, alarmDue, carryOn, hasRunOut, pauseTimer, readTimer, startTimer, timerText } from "./timer.js";

const T0 = 1_700_000_000_000;

describe("the timer's display", () => {
  it.each([
    ["a fresh 5-minute timer", { end: T0 + 300_000, dur: 300_000, by: "a" }, T0, "5:00"],
    ["seconds round up", { end: T0 + 61_001, dur: 300_000, by: "a" }, T0, "1:02"],
    ["the last part of a second still shows 0:01", { end: T0 + 200, dur: 60_000, by: "a" }, T0, "0:01"],
    ["minutes are not capped", { end: T0 + 90 * 60_000, dur: 0, by: "a" }, T0, "90:00"],
    ["at the end it has run out", { end: T0, dur: 60_000, by: "a" }, T0, "Time's up"],
    ["long after the end it has run out", { end: T0 - 3_600_000, dur: 60_000, by: "a" }, T0, "Time's up"],
    ["paused shows what was left, whatever the clock", { end: T0 - 99_000, dur: 60_000, by: "a", left: 42_000 }, T0, "0:42"],
    ["paused at zero is not run out", { end: T0 - 5_000, dur: 60_000, by: "a", left: 0 }, T0, "0:00"],
  ])("%s", (_name, timer, now, text) => {
    expect(timerText(timer, now)).toBe(text);
  });

  it("pausing at 0:42 and carrying on 10 seconds later still shows 0:42", () => {
    const started = startTimer(1, T0, "a");
    const paused = pauseTimer(started, T0 + 18_000);
    expect(timerText(paused, T0 + 28_000)).toBe("0:42");
    const resumed = carryOn(paused, T0 + 28_000);
    expect("left" in resumed).toBe(false);
    expect(timerText(resumed, T0 + 28_000)).toBe("0:42");
    expect(timerText(resumed, T0 + 29_000)).toBe("0:41");
  });

  it("adds a minute to the end while running and to what is left while paused; pausing after the end leaves 0", () => {
    const t = startTimer(3, T0, "a");
    expect(addMinute(t)).toMatchObject({ end: T0 + 240_000, dur: 180_000 });
    expect(addMinute(pauseTimer(t, T0 + 60_000))).toMatchObject({ left: 180_000 });
    expect(pauseTimer(t, T0 + 999_000).left).toBe(0);
    expect(hasRunOut(t, T0 + 180_000)).toBe(true);
  });
});

describe("the alarm", () => {
  it.each([
    ["ended while the view was open", T0 + 60_000, T0, true],
    ["ended just before the view appeared", T0 - 2_000, T0, true],
    ["a late joiner after a 1-minute timer ran out", T0 - 2_001, T0, false],
  ])("%s", (_name, end, shownAt, due) => {
    expect(alarmDue({ end, dur: 60_000, by: "a" }, shownAt)).toBe(due);
  });
});

describe("reading the timer from the document", () => {
  it.each([
    [{ end: T0, dur: 1, by: "a" }, true],
    [{ end: T0, dur: 1, by: "a", left: 5 }, true],
    [{ end: "soon", dur: 1, by: "a" }, false],
    [{ end: T0, left: "x" }, false],
    [null, false],
    [[T0], false],
  ])("%j is shown: %s", (value, shown) => {
    expect(readTimer(value) !== null).toBe(shown);
  });
});
