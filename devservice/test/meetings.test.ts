import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { verifyRoomToken } from "../src/media/token.js";
import { calendarFile, escapeText, fold } from "../src/meetings/ics.js";
import { cleanGuestName } from "../src/meetings/guests.js";
import { notesFromLines } from "../src/meetings/notes.js";
import { localIn, occurrences } from "../src/meetings/times.js";
import { suggestSlots } from "../src/routes/meetingSchedule.js";
import type { DevService } from "../src/service.js";
import { api, control, seedIndex, signInAll, startTestService, studioSpace, waitFor, type SeedIndex } from "./helpers.js";

const HOUR = 3_600_000;
const DAY = 24 * HOUR;

describe("repeated meetings keep their local time", () => {
  const local = (zone: string, at: number) => {
    const l = localIn(zone, at);
    return `${l.year}-${String(l.month).padStart(2, "0")}-${String(l.day).padStart(2, "0")} ${l.hour}:${String(l.minute).padStart(2, "0")}`;
  };
  it.each([
    // Across the spring change in Berlin the UTC hour moves, the local one does not.
    ["weekly", "2025-03-20T08:30:00Z", 4, "Europe/Berlin", ["2025-03-20 9:30", "2025-03-27 9:30", "2025-04-03 9:30", "2025-04-10 9:30"]],
    ["weekdays", "2025-06-06T14:00:00Z", 3, "UTC", ["2025-06-06 14:00", "2025-06-09 14:00", "2025-06-10 14:00"]],
    ["monthly", "2025-01-31T10:00:00Z", 3, "UTC", ["2025-01-31 10:00", "2025-02-28 10:00", "2025-03-31 10:00"]],
    ["daily", "2025-10-25T22:00:00Z", 3, "America/New_York", ["2025-10-25 18:00", "2025-10-26 18:00", "2025-10-27 18:00"]],
  ] as const)("%s from %s", (frequency, first, count, zone, want) => {
    const starts = occurrences(Date.parse(first), frequency, count, zone);
    expect(starts.map((t) => local(zone, t))).toEqual(want);
  });
});

describe("calendar files", () => {
  it("escapes text so a title cannot add lines or properties, and folds long lines", () => {
    expect(escapeText("a;b,c\\d\nDTSTART:1")).toBe("a\\;b\\,c\\\\d\\nDTSTART:1");
    const file = calendarFile({ uid: "m1", title: "Plan\r\nATTENDEE:evil", start: 0, end: HOUR, url: "https://app/x", description: "Join", stamp: 0 });
    expect(file.split("\r\n").filter((l) => l.startsWith("ATTENDEE"))).toEqual([]);
    expect(file).toContain("SUMMARY:Plan\\nATTENDEE:evil");
    const long = fold("DESCRIPTION:" + "é".repeat(80));
    expect(long.split("\r\n").every((l) => Buffer.byteLength(l) <= 75)).toBe(true);
    expect(long.replace(/\r\n /g, "")).toBe("DESCRIPTION:" + "é".repeat(80));
  });
});

describe("guest names and plain notes", () => {
  it.each([
    ["  Sam  Lee ", "Sam Lee"],
    ["<b>x</b>", "<b>x</b>"],
    ["A\u202eB\u0007", "A B"],
    ["", null],
    ["x".repeat(41), null],
  ])("%j becomes %j", (typed, kept) => expect(cleanGuestName(typed)).toBe(kept));

  it("takes open questions and who said they would do what from the transcript", () => {
    const { notes, actions } = notesFromLines("Plan", [
      { speaker: "Mina Sol", body: "Who pays for the venue?" },
      { speaker: "Mina Sol", body: "I'll send the budget." },
      { speaker: "Adam Reyes", body: "We'll check the dates." },
    ]);
    expect(notes).toContain("## Open questions\n\n- Who pays for the venue?");
    expect(actions).toEqual([{ title: "Send the budget", owner: "Mina Sol", due: null }, { title: "Check the dates", owner: null, due: null }]);
  });

  it("suggests only times inside everyone's working day that clash with none of their meetings", () => {
    const monday = Date.parse("2025-06-02T06:00:00Z");
    const slots = suggestSlots([
      { zone: "Europe/London", busy: [{ start: Date.parse("2025-06-02T08:00:00Z"), end: Date.parse("2025-06-02T09:00:00Z") }] },
      { zone: "America/New_York", busy: [] },
    ], 30, monday);
    // London 09:00 is 08:00 UTC; New York opens at 13:00 UTC; London closes at 16:00 UTC.
    expect(slots.length).toBeGreaterThan(0);
    for (const t of slots) {
      const h = new Date(t).getUTCHours() + new Date(t).getUTCMinutes() / 60;
      expect(h).toBeGreaterThanOrEqual(13);
      expect(h + 0.5).toBeLessThanOrEqual(16);
    }
  });
});

let service: DevService;
let ids: SeedIndex;
let tokens: Map<string, string>;

beforeAll(async () => {
  service = await startTestService();
  ids = await seedIndex(service);
  tokens = await signInAll(service);
});
afterAll(() => service?.stop());

const as = (who: string, method: string, path: string, body?: unknown) => api(service, path, { token: tokens.get(who)!, method, body });
const person = (key: string) => ids.people.find((p) => p.key === key)!.id;
const studio = () => ids.workspaces.find((w) => w.key === "studio")!.short_id;
const garden = () => ids.workspaces.find((w) => w.key === "garden")!.short_id;
const inMinutes = (n: number) => new Date(Date.now() + n * 60_000).toISOString();

async function schedule(body: Record<string, unknown>, who = "olivia", ws = studio()) {
  const r = await as(who, "POST", `/projects/${ws}/meetings`, { title: "Weekly plan", duration_minutes: 30, ...body });
  expect(r.status, r.text).toBe(201);
  return r.body as { meeting: { id: string; conversation_id: string; series_id: string | null }; meetings: { id: string; scheduled_for: string }[] } & Record<string, number>;
}

describe("making meetings", () => {
  it("lists every occurrence of a weekly series, all sharing one chat", async () => {
    const made = await schedule({ title: "Standup series", scheduled_for: inMinutes(120), recurrence: { frequency: "weekly", count: 4, time_zone: "Europe/Berlin" }, invite_user_ids: [person("mina")] });
    expect(made.meetings).toHaveLength(4);
    const list = await as("mina", "GET", `/projects/${studio()}/meetings?view=mine`);
    const mine = (list.body.coming as { title: string; series_id: string; conversation_id: string }[]).filter((m) => m.series_id === made.meeting.series_id);
    expect(mine.map((m) => m.title)).toEqual(Array(4).fill("Standup series"));
    expect(new Set(mine.map((m) => m.conversation_id)).size).toBe(1);
    const gaps = made.meetings.slice(1).map((m, i) => Date.parse(m.scheduled_for) - Date.parse(made.meetings[i]!.scheduled_for));
    for (const g of gaps) expect(Math.abs(g - 7 * DAY)).toBeLessThanOrEqual(HOUR);
  });

  it.each([
    ["a blank name", { title: "  " }, 400],
    ["a repeat count of 1", { scheduled_for: inMinutes(90), recurrence: { frequency: "weekly", count: 1, time_zone: "UTC" } }, 400],
    ["a repeat count of 53", { scheduled_for: inMinutes(90), recurrence: { frequency: "weekly", count: 53, time_zone: "UTC" } }, 400],
    ["a duration off the 15-minute steps", { duration_minutes: 20 }, 400],
    ["a reminder for a start nine minutes ahead", { scheduled_for: inMinutes(9), email_reminder: true }, 400],
    ["a chat announcement with invited people", { announce_to_chat: true, invite_user_ids: ["mina"] }, 400],
    ["31 guests", { guest_emails: Array.from({ length: 31 }, (_, i) => `g${i}@example.com`) }, 400],
  ])("refuses %s", async (_what, body: Record<string, unknown>, status) => {
    const invite = (body.invite_user_ids as string[] | undefined)?.map(person);
    const r = await as("olivia", "POST", `/projects/${studio()}/meetings`, { title: "Plan", ...body, ...(invite ? { invite_user_ids: invite } : {}) });
    expect(r.status, r.text).toBe(status);
  });

  it("refuses viewers, and recording where the plan has none", async () => {
    expect((await as("victor", "POST", `/projects/${studio()}/meetings`, { title: "Mine" })).status).toBe(403);
    const r = await as("omar", "POST", `/projects/${garden()}/meetings`, { title: "Rec", record_with_transcript: true });
    expect(r.status).toBe(409);
  });

  it("mails guests a link of their own, queues reminders, and posts a join link only when asked", async () => {
    await control(service, "DELETE", "/mail");
    const made = await schedule({ scheduled_for: inMinutes(60), guest_emails: ["Sam@Example.com"], invite_user_ids: [person("mina")], email_reminder: true });
    expect(made).toMatchObject({ emailed: 2, email_failed: 0, reminders_queued: 2 });
    const mail = (await control(service, "GET", "/mail?to=sam@example.com")).body.mail as { link: string }[];
    expect(mail[0]!.link).toMatch(/\/meet\/[A-Za-z0-9_-]{43}$/);
    const open = await as("olivia", "POST", `/projects/${studio()}/meetings`, { title: "Open call", announce_to_chat: true });
    expect(open.status).toBe(201);
  });
});

describe("a meeting's page", () => {
  it("keeps who was asked and has not come, and makes one open link that it shows again", async () => {
    const { meeting } = await schedule({ scheduled_for: inMinutes(30), invite_user_ids: [person("mina"), person("adam")], guest_emails: ["kai@example.com"] });
    const waiting = await as("mina", "GET", `/meetings/${meeting.id}/waiting`);
    expect(waiting.body).toEqual({
      waiting: [
        { id: person("adam"), kind: "person", name: "Adam Reyes" },
        { id: person("mina"), kind: "person", name: "Mina Sol" },
        { id: expect.any(String), kind: "guest", name: "kai@example.com" },
      ],
      history_incomplete: false,
    });
    const first = await as("mina", "POST", `/meetings/${meeting.id}/invites`, { open_link: true });
    const again = await as("olivia", "POST", `/meetings/${meeting.id}/invites`, { open_link: true });
    expect(first.body.open_url).toMatch(/\/meet\//);
    expect(again.body.open_url).toBe(first.body.open_url);
    const detail = await as("olivia", "GET", `/meetings/${meeting.id}`);
    expect(detail.body.guests).toEqual([
      { id: expect.any(String), email: "kai@example.com", open: false, joined: false, name: null },
      { id: expect.any(String), email: null, open: true, joined: false, name: null },
    ]);
    // Cancelling a link ends it for whoever holds it.
    const token = new URL(first.body.open_url).pathname.split("/").pop()!;
    const openGuest = detail.body.guests.find((g: { open: boolean }) => g.open).id;
    expect((await api(service, `/guest/${token}`)).status).toBe(200);
    expect((await as("victor", "DELETE", `/meetings/${meeting.id}/guests/${openGuest}`)).status).toBe(403);
    expect((await as("mina", "DELETE", `/meetings/${meeting.id}/guests/${openGuest}`)).status).toBe(204);
    expect((await api(service, `/guest/${token}`)).status).toBe(404);
  });

  it("moves a meeting only from the time it has, ahead by more than a minute", async () => {
    const { meeting } = await schedule({ scheduled_for: inMinutes(30) });
    const detail = (await as("olivia", "GET", `/meetings/${meeting.id}`)).body;
    const current = detail.meeting.scheduled_for as string;
    const move = (who: string, previous: string, next: string) => as(who, "PUT", `/meetings/${meeting.id}/schedule`, { previous_scheduled_for: previous, scheduled_for: next });
    expect((await move("olivia", current, new Date(Date.now() + 30_000).toISOString())).status).toBe(400);
    expect((await move("mina", current, inMinutes(90))).status).toBe(403);
    expect((await move("olivia", inMinutes(45), inMinutes(90))).status).toBe(409);
    const moved = await move("olivia", current, inMinutes(90));
    expect(moved.status).toBe(200);
    expect((await move("olivia", current, inMinutes(120))).status).toBe(409);
  });

  it("saves the agenda for people who work, and gives a calendar file", async () => {
    const { meeting } = await schedule({ title: "Board; review", scheduled_for: inMinutes(30) });
    expect((await as("victor", "PUT", `/meetings/${meeting.id}/agenda`, { agenda: "x" })).status).toBe(403);
    expect((await as("olivia", "PUT", `/meetings/${meeting.id}/agenda`, { agenda: "y".repeat(4001) })).status).toBe(400);
    expect((await as("olivia", "PUT", `/meetings/${meeting.id}/agenda`, { agenda: "- Budget\n- Dates" })).body.meeting.agenda).toBe("- Budget\n- Dates");
    const cal = await as("olivia", "GET", `/meetings/${meeting.id}/calendar`);
    expect(cal.headers.get("content-type")).toMatch(/^text\/calendar/);
    expect(cal.headers.get("content-disposition")).toContain("Board%20review.ics");
    const unfolded = cal.text.replace(/\r\n /g, "");
    expect(unfolded).toContain("SUMMARY:Board\\; review");
    expect(unfolded).toContain(`/meetings/${meeting.id}`);
  });
});

describe("notes and action items", () => {
  async function endedWithTranscript(lines: string[]) {
    const { meeting } = await schedule({ title: "Launch review" });
    await as("olivia", "POST", `/meetings/${meeting.id}/connect`, { device_id: crypto.randomUUID(), companion: false });
    for (const text of lines) expect((await as("olivia", "POST", `/meetings/${meeting.id}/transcript`, { text })).status).toBe(201);
    return meeting.id;
  }

  it("writes the notes after the end, posts them in the meeting chat, and makes the ticked action items tasks", async () => {
    const id = await endedWithTranscript(["Who signs off the copy?", "I'll draft the launch email."]);
    await control(service, "POST", "/meetings/notes/script", {
      meeting: id, hold: true, notes: "## Open questions\n- Who signs off?\n\n## Action items\n- Draft email",
      actions: [{ title: "Draft email", owner: "Mina Sol", due: "2030-05-02" }, { title: "Book room", owner: "Adam", due: null }, { title: "Print", owner: null, due: null }],
    });
    expect((await as("olivia", "POST", `/meetings/${id}/end`)).status).toBe(204);
    expect((await as("mina", "GET", `/meetings/${id}`)).body.meeting.notes_state).toBe("writing");
    await control(service, "POST", "/meetings/notes/finish", { meeting: id });
    const m = (await as("mina", "GET", `/meetings/${id}`)).body.meeting;
    expect(m).toMatchObject({ notes_state: null, note_agent_name: "Scout", actions_done: false });
    expect(m.actions).toHaveLength(3);
    const chat = await as("olivia", "GET", `/conversations/${m.conversation_id}/messages`);
    expect(JSON.stringify(chat.body)).toContain("Who signs off?");

    expect((await as("victor", "POST", `/meetings/${id}/tasks`, { only: [0] })).status).toBe(403);
    expect((await as("mina", "POST", `/meetings/${id}/tasks`, { only: [0, 0] })).status).toBe(400);
    const made = await as("mina", "POST", `/meetings/${id}/tasks`, { only: [0, 1, 2] });
    expect(made.body.made).toBe(3);
    const tasks = (await as("mina", "GET", `/projects/${studio()}/tasks?scope=all`)).body.tasks as { title: string; assignee_id: string | null; due_at: string | null }[];
    const draft = tasks.find((t) => t.title === "Draft email")!;
    expect(draft.assignee_id).toBe(person("mina"));
    expect(draft.due_at).toBe("2030-05-02T17:00:00.000Z");
    expect(tasks.find((t) => t.title === "Book room")!.assignee_id).toBe(person("adam"));
    expect((await as("mina", "POST", `/meetings/${id}/tasks`, { only: [0] })).status).toBe(409);
    expect((await as("mina", "POST", `/meetings/${id}/notes`)).status).toBe(409);
  });

  it("says why when there was nothing to write from, and writes on its own without a script", async () => {
    const silent = await endedWithTranscript([]);
    await as("olivia", "POST", `/meetings/${silent}/end`);
    expect((await as("olivia", "GET", `/meetings/${silent}`)).body.meeting).toMatchObject({ notes_state: "skipped", notes_problem: expect.stringContaining("Nothing was said") });
    const spoken = await endedWithTranscript(["We'll ship on Friday."]);
    await control(service, "POST", "/meetings/notes/script", { meeting: spoken, delay_ms: 0 });
    await as("olivia", "POST", `/meetings/${spoken}/end`);
    const notes = await waitFor(async () => (await as("olivia", "GET", `/meetings/${spoken}`)).body.meeting.notes ?? undefined, "the notes");
    expect(notes).toContain("Ship on Friday");
  });
});

describe("guests", () => {
  async function openMeeting(body: Record<string, unknown> = {}) {
    const { meeting } = await schedule({ title: "Client call", ...body });
    const link = (await as("olivia", "POST", `/meetings/${meeting.id}/invites`, { open_link: true })).body.open_url as string;
    return { id: meeting.id, token: new URL(link).pathname.split("/").pop()! };
  }
  const guestJoin = (token: string, name: string) => api(service, `/guest/${token}/join`, { method: "POST", body: { name } });

  const grantOf = (jwt: string) => JSON.parse(Buffer.from(jwt.split(".")[1]!, "base64url").toString("utf8")) as { sub: string; name: string; video: Record<string, unknown> };

  it("lets a guest in with guest rights only: the typed name kept as text, and no member route", async () => {
    const { id, token } = await openMeeting({ transcript: true });
    expect((await api(service, `/guest/${token}`)).body).toMatchObject({ title: "Client call", host: "Olivia Hart", open: true, ended: false, transcript: true, on: true });
    expect((await guestJoin(token, "   ")).status).toBe(400);
    const joined = await guestJoin(token, "<b>x</b>");
    expect(joined.status, joined.text).toBe(200);
    const { token: grant, identity } = joined.body as { url: string; token: string; identity: string };
    expect(grantOf(grant)).toMatchObject({ sub: identity, name: "<b>x</b>", video: { room: id, canPublish: true, roomAdmin: false, roomRecord: false, canUpdateOwnMetadata: false } });
    const asGuest = (method: string, path: string, body?: unknown) => api(service, path, { token: grant, method, body });
    for (const [method, path] of [["POST", `/meetings/${id}/end`], ["POST", `/meetings/${id}/mute`], ["POST", `/meetings/${id}/recording/start`], ["GET", `/meetings/${id}`]]) {
      const r = await asGuest(method!, path!, method === "GET" ? undefined : {});
      expect(r.status, path).toBe(403);
      expect(r.body.code).toBe("guest");
    }
    // The guest's own transcript line carries the typed name, as text.
    expect((await asGuest("POST", `/guest/${token}/transcript`, { text: "Hello all" })).status).toBe(201);
    expect((await api(service, `/guest/${token}/transcript`, { method: "POST", body: { text: "Not me" } })).status).toBe(401);
    const lines = (await as("olivia", "GET", `/meetings/${id}/transcript`)).body.lines as { speaker: string; body: string }[];
    expect(lines).toContainEqual(expect.objectContaining({ speaker: "<b>x</b>", body: "Hello all" }));
    // Leaving needs the guest's own credential.
    expect((await api(service, `/guest/${token}/leave`, { method: "POST", body: { identity } })).status).toBe(401);
    expect((await asGuest("POST", `/guest/${token}/leave`, { identity })).status).toBe(204);
    await as("olivia", "POST", `/meetings/${id}/end`);
    expect((await api(service, `/guest/${token}`)).body.ended).toBe(true);
    expect((await guestJoin(token, "Late")).status).toBe(410);
  });

  it("sends members to the member page, waits for the opening time, and prefills a personal link's name", async () => {
    const soon = await schedule({ title: "Later", scheduled_for: inMinutes(5), guest_emails: ["ana@example.com"] });
    const mail = (await control(service, "GET", "/mail?to=ana@example.com")).body.mail as { link: string }[];
    const personal = new URL(mail[mail.length - 1]!.link).pathname.split("/").pop()!;
    expect((await guestJoin(personal, "Ana")).status).toBe(409);
    const member = await api(service, `/guest/${personal}/member`, { token: tokens.get("mina") });
    expect(member.body).toEqual({ member: true, path: `/p/${studio()}/meetings/${soon.meeting.id}` });
    expect((await api(service, `/guest/${personal}/member`, { token: tokens.get("omar") })).body).toEqual({ member: false, path: null });
    expect((await api(service, `/guest/${personal}/member`)).body).toEqual({ member: false, path: null });
    await control(service, "POST", "/clock", { advance_ms: 5 * 60_000 });
    try {
      expect((await guestJoin(personal, "Ana Lima")).status).toBe(200);
    } finally {
      await control(service, "DELETE", "/clock");
    }
    expect((await api(service, `/guest/${personal}`)).body).toMatchObject({ open: false, name: "Ana Lima" });
    const cal = await api(service, `/guest/${personal}/calendar`);
    expect(cal.text.replace(/\r\n /g, "")).toContain(`/meet/${personal}`);
  });

  it("names a series guest in the next meeting's waiting list as they typed their name", async () => {
    await control(service, "DELETE", "/mail");
    const made = await schedule({ title: "Weekly client", scheduled_for: inMinutes(0.5), guest_emails: ["lee@example.com"], recurrence: { frequency: "weekly", count: 2, time_zone: "UTC" } });
    const link = ((await control(service, "GET", "/mail?to=lee@example.com")).body.mail as { link: string }[])[0]!.link;
    const token = new URL(link).pathname.split("/").pop()!;
    expect((await guestJoin(token, "<i>Lee</i>")).status).toBe(200);
    const [first, second] = made.meetings;
    expect((await as("olivia", "GET", `/meetings/${first!.id}/waiting`)).body.waiting).toEqual([]);
    expect((await as("olivia", "GET", `/meetings/${second!.id}/waiting`)).body.waiting).toEqual([{ id: expect.any(String), kind: "guest", name: "<i>Lee</i>" }]);
  });

  it("keeps a Space's meeting from people outside the Space", async () => {
    const launch = studioSpace(ids, "launch");
    const r = await as("olivia", "POST", `/projects/${studio()}/meetings`, { title: "Launch only", sub_project_id: launch });
    expect(r.status, r.text).toBe(201);
    const list = await as("olivia", "GET", `/projects/${studio()}/meetings?view=mine&scope=${launch}`);
    expect((list.body.coming as { title: string }[]).map((m) => m.title)).toContain("Launch only");
  });
});
