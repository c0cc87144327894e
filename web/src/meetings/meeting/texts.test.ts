import { describe, expect, it } from "vitest";
import { calendarFileName, calendarOffered, googleCalendarUrl, publicAddress } from "./calendar.js";
import { askedLine, descriptionLine, followUpAgenda, inviteReport, makeTasksLabel, openQuestions, rescheduleProblem } from "./texts.js";

const NOTES = `# Launch review

## Summary
- We looked at the dates.

## Open questions
- **Who** signs off the copy?
* Do we need a second venue?
• Budget?

## Action items
- Draft email
`;

describe("the notes and the follow-up", () => {
  it("takes the open questions up to the next heading, without bold markers", () => {
    expect(openQuestions(NOTES)).toEqual(["Who signs off the copy?", "Do we need a second venue?", "Budget?"]);
    expect(openQuestions("## Summary\n- a")).toEqual([]);
  });

  it("lists the open questions first, then the action items with their owners", () => {
    expect(followUpAgenda(NOTES, [{ title: "Draft email", owner: "Mina Sol", due: null }, { title: "Book room", owner: null, due: null }]).split("\n"))
      .toEqual(["Who signs off the copy?", "Do we need a second venue?", "Budget?", "Draft email (Mina Sol)", "Book room"]);
  });

  it.each([
    [1, 3, "Make it a task"],
    [3, 3, "Make these 3 tasks"],
    [2, 3, "Make the 2 tasks"],
  ])("%i of %i ticked reads %j", (ticked, all, label) => expect(makeTasksLabel(ticked, all)).toBe(label));
});

describe("the meeting's lines", () => {
  const base = { id: "m", title: "T", voice: false, created_at: "2030-01-01T00:00:00Z", creator_name: "Olivia", sub_project_id: null, attendees: 0, scheduled_for: null, started_at: null, ended_at: null };
  it.each([
    ["ended after people came", { started_at: "2030-01-01T10:00:00Z", ended_at: "2030-01-01T10:42:20Z", attendees: 3 }, "Ended after 42 minutes. 3 people came."],
    ["ended within a minute", { started_at: "2030-01-01T10:00:00Z", ended_at: "2030-01-01T10:00:10Z", attendees: 1 }, "Ended after 1 minutes. 1 person came."],
    ["ended before anyone joined", { ended_at: "2030-01-01T10:00:00Z" }, "This meeting ended before anyone joined."],
    ["live", { started_at: "2030-01-01T10:00:00Z" }, "Live now. Started by Olivia."],
    ["open", {}, "Set up by Olivia."],
  ])("%s", (_what, over, line) => expect(descriptionLine({ ...base, ...over })).toBe(line));

  it("names the invited, the guests' addresses and the open link", () => {
    expect(askedLine([{ name: "Mina Sol" }], [{ id: "g", email: "sam@example.com", open: false }, { id: "o", email: null, open: true }]))
      .toBe("Asked: Mina Sol, sam@example.com, a link anyone can use.");
    expect(askedLine([], [])).toBeNull();
  });

  it("reports what the invitations did", () => {
    const none = { emailed: 0, email_queued: 0, email_failed: 0, reminders_queued: 0, reminders_failed: 0 };
    expect(inviteReport({ ...none, emailed: 1 }).done).toBe("1 invitation email sent.");
    expect(inviteReport({ ...none, emailed: 2, email_queued: 1, reminders_queued: 2 }).done)
      .toBe("2 invitation emails sent. 1 invitation email queued for delivery. 2 reminder emails are scheduled.");
    expect(inviteReport(none).done).toBe("Meeting invitations saved.");
    expect(inviteReport({ ...none, email_failed: 2, reminders_failed: 1 }).problems).toEqual([
      "The invitation was saved, but its reminder could not be scheduled.",
      "2 invitation emails could not be sent. The meeting invitations were saved. Share the meeting link while email delivery is unavailable.",
    ]);
  });

  it("refuses a new time 30 seconds ahead, more than a year ahead, or the same one", () => {
    const now = Date.parse("2030-01-01T10:00:00Z");
    const current = now + 3_600_000;
    expect(rescheduleProblem(now + 30_000, current, now)).toBe("Choose a time more than a minute from now.");
    expect(rescheduleProblem(now + 31_536_000_001, current, now)).toBe("Choose a time up to a year ahead.");
    expect(rescheduleProblem(current, current, now)).toBe("Choose a time that differs from the current one.");
    expect(rescheduleProblem(now + 2 * 3_600_000, current, now)).toBeNull();
  });
});

describe("calendar entries", () => {
  it("name the web app's address inside the shell, never the shell's own origin", () => {
    expect(publicAddress("/p/x/meetings/m", "vorpin://localhost", true, "https://app.vorpin.test")).toBe("https://app.vorpin.test/p/x/meetings/m");
    expect(publicAddress("/p/x/meetings/m", "https://app.vorpin.test", false, null)).toBe("https://app.vorpin.test/p/x/meetings/m");
  });

  it("make a Google event of one hour in UTC with the join address, and a plain file name", () => {
    const url = new URL(googleCalendarUrl("Plan & review", Date.parse("2030-05-06T09:30:00Z"), "https://app.vorpin.test/p/x/meetings/m"));
    expect(url.searchParams.get("dates")).toBe("20300506T093000Z/20300506T103000Z");
    expect(url.searchParams.get("text")).toBe("Plan & review");
    expect(url.searchParams.get("details")).toBe("Join the meeting: https://app.vorpin.test/p/x/meetings/m");
    expect(calendarFileName("Plan: Q3 / review?")).toBe("Plan Q3 review.ics");
    expect(calendarFileName("???")).toBe("meeting.ics");
  });

  it("are offered until an hour past the start", () => {
    const start = Date.parse("2030-05-06T09:30:00Z");
    const m = { scheduled_for: new Date(start).toISOString(), started_at: null };
    expect(calendarOffered(m, start + 3_600_000)).toBe(true);
    expect(calendarOffered(m, start + 3_600_001)).toBe(false);
    expect(calendarOffered({ scheduled_for: null, started_at: null }, start)).toBe(false);
  });
});
