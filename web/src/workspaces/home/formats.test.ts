import { describe, expect, it } from "vitest";
import { chartBars, dueText, greeting, relativeTime, stateLine, timersLine, weekMinutes } from "./formats.js";
import { creditsText, type CreditsAnswer } from "./CreditsMeter.js";

const now = Date.parse("2031-03-05T12:00:00Z");
const hours = (h: number) => new Date(now + h * 3_600_000).toISOString();

describe("the home's words", () => {
  it.each([
    [hours(-30), "1d late", true],
    [hours(-5), "Due today, late", true],
    [hours(20), "Due today", false],
    [hours(40), "Tomorrow", false],
    [null, "No date", false],
  ])("a task due %s shows %s", (due, text, late) => {
    expect(dueText(due, now)).toEqual({ text, late });
  });

  it.each([
    [{ open: 5, done: 1, overdue: 2, due_week: 3 }, "2 tasks are late and 3 due this week."],
    [{ open: 5, done: 1, overdue: 1, due_week: 0 }, "1 task is late and 0 due this week."],
    [{ open: 5, done: 1, overdue: 0, due_week: 1 }, "1 task due this week. Nothing is late."],
    [{ open: 2, done: 0, overdue: 0, due_week: 0 }, "2 open tasks, nothing due soon."],
    [{ open: 0, done: 0, overdue: 0, due_week: 0 }, "A clean slate. Add a task, or ask an agent to start the list for you."],
  ])("%j reads %s", (tasks, line) => {
    expect(stateLine(tasks)).toBe(line);
  });

  it("writes time, greetings and timers", () => {
    expect([weekMinutes(59), weekMinutes(60), weekMinutes(125)]).toEqual(["59m", "1h 00m", "2h 05m"]);
    expect([greeting(4, "Ann"), greeting(11, "Ann"), greeting(17, ""), greeting(18, "Ann")]).toEqual([
      "Burning the midnight oil, Ann", "Good morning, Ann", "Good afternoon", "Good evening, Ann",
    ]);
    expect([relativeTime(hours(0), now), relativeTime(hours(-0.5), now), relativeTime(hours(-25), now), relativeTime(hours(-72), now)]).toEqual([
      "just now", "30m ago", "yesterday", "3d ago",
    ]);
    expect(timersLine(["Ann", "Bo", "Cy"])).toBe("Ann and Bo have a timer running");
    expect(timersLine(["Ann"])).toBe("Ann has a timer running");
    expect(timersLine([])).toBeNull();
  });

  it("draws the chart's bars to the box: at least 8 high, 3 for nothing", () => {
    const bars = chartBars([0, 1, 10, 0, 0, 0, 5]);
    expect(bars.map((b) => Math.round(b.height))).toEqual([3, 15, 150, 3, 3, 3, 75]);
    expect(bars[0]!.x).toBeCloseTo(8 + (544 / 7 - 38) / 2);
  });
});

describe("the credits block", () => {
  const making = { resets_on: "2031-04-01", included: 30, used: 31, run_credits: 10, picture_credits: 20, credits_left: 100, topup_left: 0 };

  it("says running low under 15 % of the month with nothing bought", () => {
    const a: CreditsAnswer = { credits: { monthly_left: 100, monthly_total: 1000, topup_left: 0 }, free: null, making };
    const t = creditsText(a, "basic");
    expect(t.title).toBe("100 Vorpin AI credits left, running low");
    expect(t.note).toBe(
      "100 of this month's 1,000, which start again on 1 April (UTC). Shared across all Spaces in this workspace. Top-ups are available on every plan. Bringing your own AI key is optional and does not use these credits.",
    );
    expect(t.makesTitle).toBe("30 of 30 included makes used this month");
    expect(t.makesNote).toMatch(/^A make is a code run or a 3D model, or a picture made on Vorpin's keys\. None left this month;/);
    expect(creditsText({ ...a, credits: { monthly_left: 100, monthly_total: 1000, topup_left: 5 } }, "basic").title).toBe("105 Vorpin AI credits left");
  });

  it("speaks of the owner's allowance on Free", () => {
    const t = creditsText({ credits: null, free: { left: 10, monthly_total: 100, owner_name: "Omar", resets_on: "2031-04-01" }, making: { ...making, credits_left: 0, used: 1 } }, "free");
    expect(t.title).toBe("10 of 100 free AI credits left, running low");
    expect(t.makesNote).toMatch(/each code run costs 10 credits, paid from bought credits or the paid plan’s monthly credits, not the free AI allowance\. On Free, pictures use your own OpenAI or Google key\.$/);
  });
});
