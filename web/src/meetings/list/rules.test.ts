import { describe, expect, it } from "vitest";
import { canSubmit, createBody, emptyForm, type MeetingForm } from "./meetingForm.js";
import { readEmails, selectShown, TOO_MANY } from "./picking.js";
import { isOpen, meetingDayLabel, startedAgoLabel, startsInLabel } from "./times.js";
import { pastLine, scheduledDays } from "./MeetingsPage.js";

const NOW = new Date(2030, 4, 6, 10, 0, 0).getTime();
const at = (ms: number) => new Date(NOW + ms).toISOString();

describe("meeting times", () => {
  it.each([
    [59_000, true],
    [60_000, true],
    [61_000, false],
    [-3_600_000, true],
  ])("a meeting %i ms ahead is open: %s", (ahead, open) => {
    expect(isOpen({ scheduled_for: at(ahead), started_at: null }, NOW)).toBe(open);
  });

  it("is open at any time once started or when it was never scheduled", () => {
    expect(isOpen({ scheduled_for: at(3_600_000), started_at: at(-1000) }, NOW)).toBe(true);
    expect(isOpen({ scheduled_for: null, started_at: null }, NOW)).toBe(true);
  });

  it.each([
    [0, "now"],
    [-5000, "now"],
    [1000, "in 1 min"],
    [59 * 60_000 + 1, "in 60 min"],
    [3_600_000, "in 1 h"],
    [5.9 * 3_600_000, "in 5 h"],
    [86_400_000, ""],
  ])("starts %i ms ahead: %j", (ahead, label) => expect(startsInLabel(NOW + ahead, NOW)).toBe(label));

  it.each([
    [30_000, "Just started"],
    [5 * 60_000, "Started 5 min ago"],
    [65 * 60_000, "Started 1 h 5 min ago"],
  ])("started %i ms ago: %j", (ago, label) => expect(startedAgoLabel(NOW - ago, NOW)).toBe(label));

  it("names today and tomorrow, other days by weekday", () => {
    expect(meetingDayLabel(new Date(2030, 4, 6, 23, 59).getTime(), NOW)).toBe("Today");
    expect(meetingDayLabel(new Date(2030, 4, 7, 0, 1).getTime(), NOW)).toBe("Tomorrow");
    expect(meetingDayLabel(new Date(2030, 4, 9, 9).getTime(), NOW)).toBe(new Date(2030, 4, 9).toLocaleDateString(undefined, { weekday: "long" }));
  });

  it("groups scheduled meetings by local day in start order, and says who came", () => {
    const m = (id: string, when: Date, started: string | null = null) => ({
      id, title: id, voice: false, scheduled_for: when.toISOString(), started_at: started, ended_at: null, created_at: at(0), creator_name: "A", attendees: 0, sub_project_id: null,
    });
    const days = scheduledDays([m("b", new Date(2030, 4, 7, 9)), m("a", new Date(2030, 4, 6, 15)), m("c", new Date(2030, 4, 7, 8)), m("live", new Date(2030, 4, 6, 9), at(-60_000))]);
    expect(days.map((d) => d.meetings.map((x) => x.id))).toEqual([["a"], ["c", "b"]]);
    expect(pastLine({ ...m("p", new Date(NOW)), started_at: at(0), ended_at: at(42 * 60_000), attendees: 3 })).toBe("42 min, 3 people");
    expect(pastLine({ ...m("p", new Date(NOW)), started_at: at(0), ended_at: at(60_000), attendees: 1 })).toBe("1 min, 1 person");
    expect(pastLine(m("q", new Date(NOW)))).toBe("Nobody joined");
  });
});

describe("choosing people", () => {
  const forty = Array.from({ length: 40 }, (_, i) => `p${i}`);
  it("refuses selecting all of 40 people, and takes 10 of a narrowed search", () => {
    expect(selectShown([], forty, 0)).toBeNull();
    expect(selectShown([], forty.slice(0, 10), 0)).toHaveLength(10);
    expect(selectShown(forty.slice(0, 25), forty.slice(20, 30), 0)).toHaveLength(30);
    expect(selectShown(forty.slice(0, 25), forty.slice(20, 30), 1)).toBeNull();
    expect(TOO_MANY).toBe("Choose up to 30 people and guests. Narrow the search to select fewer people.");
  });

  it("reads typed addresses in lower case and names what is not one", () => {
    expect(readEmails("Sam@Example.com, kai@example.org;  bad")).toEqual({ emails: ["sam@example.com", "kai@example.org"], bad: ["bad"] });
  });
});

describe("the start and schedule form", () => {
  const form = (over: Partial<MeetingForm>): MeetingForm => ({ ...emptyForm(), title: "Plan", ...over });
  const when = "2030-05-06T12:00";
  it.each([
    ["a name and a duration start a meeting now", form({}), false, true],
    ["a blank name", form({ title: "   " }), false, false],
    ["14 minutes", form({ duration: "14" }), false, false],
    ["1,441 minutes", form({ duration: "1441" }), false, false],
    ["a part minute", form({ duration: "30.5" }), false, false],
    ["a schedule without a time", form({}), true, false],
    ["a schedule with a time", form({ when }), true, true],
    ["a repeat count of 1", form({ when, repeat: "weekly", count: "1" }), true, false],
    ["a repeat count of 53", form({ when, repeat: "weekly", count: "53" }), true, false],
    ["a repeat count of 52", form({ when, repeat: "weekly", count: "52" }), true, true],
  ])("%s", (_what, f, scheduled, ok) => expect(canSubmit(f, scheduled)).toBe(ok));

  it("keeps a reminder from a start ten minutes ahead or less, and records with a transcript", () => {
    const soon = new Date(NOW + 9 * 60_000);
    const local = (d: Date) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}T${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
    expect(createBody(form({ when: local(soon), reminder: true }), true, null, true, NOW)).toEqual({ problem: "Email reminders need a meeting more than ten minutes ahead." });
    const later = createBody(form({ when: local(new Date(NOW + 11 * 60_000)), reminder: true, record: true, transcript: false, repeat: "weekly", count: "4" }), true, "space-1", true, NOW);
    expect("body" in later && later.body).toMatchObject({ email_reminder: true, record_with_transcript: true, transcript: true, sub_project_id: "space-1", recurrence: { frequency: "weekly", count: 4 } });
    const now = createBody(form({ picked: ["p1"], announce: true }), false, null, false, NOW);
    expect("body" in now && now.body).toMatchObject({ scheduled_for: null, announce_to_chat: false, recurrence: null, invite_user_ids: ["p1"] });
  });
});
