// The meetings list, scheduling, the meeting page before, during and after a
// call, and guests joining by link, in Chromium with fake devices against the
// stand-in and its media room.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { until } from "./browser";
import { launchCallChromium, PEOPLE, signedIn, type Person } from "./callStack";
import { saveScreen, SCREEN_SIZES } from "./screens";
import { startSignInStack, type SignInStack } from "./signinStack";
import { controlCalls, signInSeed } from "./standInCalls";

let stack: SignInStack;
let browser: Browser;
let olivia: Person;
let mina: Person;
const control = controlCalls(() => stack.service);
const STUDIO = "/p/5eed0a01";
const tokens = new Map<string, string>();

async function asPerson<T = Record<string, unknown>>(who: keyof typeof PEOPLE, method: string, path: string, body?: unknown): Promise<{ status: number; body: T }> {
  if (!tokens.has(who)) tokens.set(who, (await signInSeed(stack.service, PEOPLE[who])).token);
  const answer = await fetch(`${stack.service.apiOrigin}/api/v1${path}`, {
    method,
    headers: { Authorization: "Bearer " + tokens.get(who), ...(body === undefined ? {} : { "Content-Type": "application/json" }) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await answer.text();
  return { status: answer.status, body: (text ? JSON.parse(text) : {}) as T };
}

async function schedule(body: Record<string, unknown>): Promise<{ id: string; ids: string[] }> {
  const r = await asPerson<{ meeting: { id: string }; meetings: { id: string }[] }>("olivia", "POST", `/projects/5eed0a01/meetings`, { duration_minutes: 30, ...body });
  if (r.status !== 201) throw new Error(`schedule: ${r.status} ${JSON.stringify(r.body)}`);
  return { id: r.body.meeting.id, ids: r.body.meetings.map((m) => m.id) };
}

const inMs = (ms: number) => new Date(Date.now() + ms).toISOString();
const pad = (n: number) => String(n).padStart(2, "0");
const localValue = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;

async function screensAt(page: Page, name: string, ready?: () => Promise<unknown>) {
  for (const size of SCREEN_SIZES) {
    await page.setViewportSize(size);
    await ready?.();
    await saveScreen(page, name);
  }
  await page.setViewportSize(SCREEN_SIZES[0]);
}

async function guestPage(): Promise<Page> {
  const context = await browser.newContext({ viewport: SCREEN_SIZES[0], permissions: ["microphone", "camera"] });
  return context.newPage();
}

beforeAll(async () => {
  stack = await startSignInStack();
  browser = await launchCallChromium();
  [olivia, mina] = await Promise.all([signedIn(browser, stack, "olivia"), signedIn(browser, stack, "mina")]);
}, 240_000);

afterAll(async () => {
  await browser?.close();
  await stack?.stop();
});

describe("the meetings list", () => {
  it("offers Join a minute before the start, and the meeting page opens then without a reload", async () => {
    // Every moment is read by the page's own clock, so a slow load or a late poll on a
    // busy machine cannot move a meeting across its minute between looking and checking.
    await schedule({ title: "Opens in 59 seconds", scheduled_for: inMs(59_000) });
    const later = Date.now() + 120_000;
    await schedule({ title: "Opens in two minutes", scheduled_for: new Date(later).toISOString() });
    const page = olivia.page;
    await page.goto(stack.webOrigin + `${STUDIO}/meetings`);
    const row = (title: string) => page.locator("li.meeting-row", { hasText: title });
    await row("Opens in 59 seconds").getByRole("link", { name: "Join" }).waitFor({ timeout: 30_000 });
    const seen = await page.evaluate(() => ({
      now: Date.now(),
      later: [...document.querySelectorAll("li.meeting-row")].some((r) => r.textContent!.includes("Opens in two minutes") && [...r.querySelectorAll("a")].some((a) => a.textContent!.trim() === "Join")),
    }));
    // Join on the later one only once its minute has come by the page's clock.
    if (seen.later) expect(seen.now).toBeGreaterThanOrEqual(later - 60_000);
    // The list looks at its clock every 15 s.
    else expect(seen.now).toBeLessThan(later - 60_000 + 15_000);
    await screensAt(page, "meetings-list");

    // A fresh one for the page, so that the screenshots above take none of its minute.
    const opening = Date.now() + 75_000;
    const next = await schedule({ title: "Opens soon", scheduled_for: new Date(opening).toISOString() });
    const opensAt = opening - 60_000;
    await page.goto(stack.webOrigin + `${STUDIO}/meetings/${next.id}`);
    const shut = page.getByRole("button", { name: /^Opens at / });
    await shut.waitFor({ timeout: 30_000 });
    expect(await shut.isDisabled()).toBe(true);
    // The page notes by its own clock when the button changes.
    await page.evaluate(() => {
      const w = window as unknown as { joinShownAt?: number };
      const look = () => {
        if (w.joinShownAt === undefined && [...document.querySelectorAll("button")].some((b) => b.textContent!.trim() === "Join the meeting")) w.joinShownAt = Date.now();
      };
      new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
      look();
    });
    const shutAt = await page.evaluate(() => Date.now());
    expect(shutAt, "the page loaded before its minute").toBeLessThan(opensAt);
    await screensAt(page, "meeting-before");
    await page.getByRole("button", { name: "Join the meeting" }).waitFor({ timeout: 90_000 });
    const shownAt = await page.evaluate(() => (window as unknown as { joinShownAt?: number }).joinShownAt);
    // It opened by the page's own clock (ticking every 5 s), not before its minute, with no reload in between.
    expect(shownAt).toBeGreaterThanOrEqual(opensAt);
    expect(shownAt! - opensAt).toBeLessThan(5_000 + 3_000);
    expect(await page.evaluate(() => performance.getEntriesByType("navigation").length)).toBe(1);
  }, 240_000);

  it("schedules a weekly meeting for four weeks and lists its four meetings", async () => {
    const page = olivia.page;
    await page.goto(stack.webOrigin + `${STUDIO}/meetings`);
    await page.getByRole("button", { name: "Schedule", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Schedule a meeting" });
    await dialog.getByLabel("Name").fill("Weekly design review");
    await dialog.getByLabel("When").fill(localValue(new Date(Date.now() + 2 * 3_600_000)));
    await dialog.getByLabel("Repeat").selectOption("weekly");
    await dialog.getByLabel("Number of meetings, including the first").fill("4");
    await screensAt(page, "meetings-schedule");
    await dialog.getByRole("button", { name: "Schedule", exact: true }).click();
    await page.waitForURL(/\/meetings\/[0-9a-f-]{36}/, { timeout: 30_000 });
    await page.getByRole("heading", { name: "Weekly design review" }).waitFor();
    await page.goto(stack.webOrigin + `${STUDIO}/meetings`);
    await page.locator("li.meeting-row", { hasText: "Weekly design review" }).first().waitFor({ timeout: 30_000 });
    expect(await page.locator("li.meeting-row", { hasText: "Weekly design review" }).count()).toBe(4);
  });

  it("refuses selecting all of 40 people with the 30-people sentence", async () => {
    for (let i = 0; i < 36; i++) await control("POST", "/chat/people", { workspace: "studio", name: `Teammate ${String(i).padStart(2, "0")}` });
    const page = olivia.page;
    await page.goto(stack.webOrigin + `${STUDIO}/meetings`);
    await page.getByRole("button", { name: "Start now" }).click();
    const dialog = page.getByRole("dialog", { name: "Start a meeting" });
    await dialog.getByRole("checkbox", { name: "Teammate 00" }).waitFor({ timeout: 30_000 });
    await dialog.getByRole("button", { name: "Select all" }).click();
    await dialog.getByText("Choose up to 30 people and guests. Narrow the search to select fewer people.").waitFor();
    expect(await dialog.getByText("0 selected").count()).toBe(1);
    await dialog.getByRole("searchbox", { name: "Find a person" }).fill("Teammate 0");
    await dialog.getByRole("button", { name: "Select results" }).click();
    await dialog.getByText("10 selected").waitFor();
    await dialog.getByRole("button", { name: "Cancel" }).click();
  });
});

describe("the meeting page", () => {
  it("reads Join the meeting, not Rejoin, after moving inside the app from a left meeting to another", async () => {
    const first = await schedule({ title: "First call" });
    const second = await schedule({ title: "Second call" });
    const page = olivia.page;
    await page.goto(stack.webOrigin + `${STUDIO}/meetings/${first.id}`);
    await page.getByRole("button", { name: "Join the meeting" }).click();
    await page.locator(".call-room").waitFor({ timeout: 60_000 });
    await screensAt(page, "meeting-during");
    await page.getByRole("button", { name: "Leave", exact: true }).click();
    await page.getByRole("button", { name: "Rejoin" }).waitFor({ timeout: 30_000 });
    await page.evaluate((path) => {
      history.pushState({}, "", path);
      dispatchEvent(new PopStateEvent("popstate"));
    }, `${STUDIO}/meetings/${second.id}`);
    await page.getByRole("heading", { name: "Second call" }).waitFor({ timeout: 30_000 });
    await page.getByRole("button", { name: "Join the meeting" }).waitFor();
    expect(await page.getByRole("button", { name: "Rejoin" }).count()).toBe(0);
  });

  it("starts a meeting with a person from their page, and invites more people and guests from it", async () => {
    const minaId = (await signInSeed(stack.service, PEOPLE.mina)).person;
    const page = olivia.page;
    await page.goto(stack.webOrigin + `${STUDIO}/people/${minaId}`);
    await page.getByRole("button", { name: "Start a meeting" }).click();
    await page.getByRole("heading", { name: "Olivia and Mina" }).waitFor({ timeout: 30_000 });
    await page.getByText("Asked: Mina Sol.").waitFor();
    await page.getByRole("button", { name: "Invite people" }).click();
    const dialog = page.getByRole("dialog", { name: "Invite to this meeting" });
    await dialog.getByLabel("Guests outside Vorpin, by email").fill("sam@example.com");
    await dialog.getByRole("button", { name: "Add", exact: true }).click();
    await dialog.getByRole("button", { name: "Get the link" }).click();
    await dialog.getByRole("button", { name: "Copy" }).waitFor();
    await screensAt(page, "meeting-invite");
    await dialog.getByRole("button", { name: "Send invites" }).click();
    await dialog.getByText("1 invitation email sent.").waitFor({ timeout: 30_000 });
    await dialog.getByText("sam@example.com").first().waitFor();
    await dialog.getByRole("button", { name: "Done" }).click();
    await page.getByText("Asked: Mina Sol, sam@example.com, a link anyone can use.").waitFor({ timeout: 30_000 });
  });

  it("shows a refused end and keeps the meeting going", async () => {
    const m = await schedule({ title: "Refused end" });
    await asPerson("olivia", "POST", `/meetings/${m.id}/connect`, { device_id: crypto.randomUUID(), companion: false });
    const page = olivia.page;
    await page.goto(stack.webOrigin + `${STUDIO}/meetings/${m.id}`);
    await control("POST", "/faults", { method: "POST", path: `/meetings/${m.id}/end`, status: 403, body: { code: "forbidden", message: "You can't end this meeting now." } });
    await page.getByRole("button", { name: "End the meeting" }).click();
    const dialog = page.getByRole("alertdialog", { name: "End the meeting for everyone?" });
    await dialog.getByRole("button", { name: "End meeting" }).click();
    await dialog.getByText("You can't end this meeting now.").waitFor({ timeout: 30_000 });
    await dialog.getByRole("button", { name: "Keep it going" }).click();
    await page.getByText("Live now. Started by Olivia Hart.").waitFor();
    await page.getByRole("button", { name: "End the meeting" }).click();
    await page.getByRole("alertdialog", { name: "End the meeting for everyone?" }).getByRole("button", { name: "End meeting" }).click();
    await page.getByText(/^Ended after \d+ minutes\./).waitFor({ timeout: 30_000 });
  });

  it("puts the web app's own address into a calendar event", async () => {
    const m = await schedule({ title: "Calendar check", scheduled_for: inMs(3_600_000) });
    const page = olivia.page;
    await page.goto(stack.webOrigin + `${STUDIO}/meetings/${m.id}`);
    // Nothing leaves the machine: the calendar's page is answered here, and only its address counts.
    await page.context().route("https://calendar.google.com/**", (route) => route.fulfill({ status: 200, contentType: "text/html", body: "<title>calendar</title>" }));
    await page.getByRole("button", { name: "Add to calendar" }).click();
    const [popup] = await Promise.all([page.context().waitForEvent("page"), page.getByRole("button", { name: "Google Calendar" }).click()]);
    await until("the calendar's address", async () => (popup.url().startsWith("https://calendar.google.com/") ? true : undefined), 20_000);
    const details = new URL(popup.url()).searchParams.get("details");
    await popup.close();
    await page.context().unroute("https://calendar.google.com/**");
    expect(details).toBe(`Join the meeting: ${stack.webOrigin}${new URL(page.url()).pathname}`);
    expect(new URL(page.url()).pathname).toMatch(new RegExp(`^${STUDIO}[^/]*/meetings/${m.id}$`));
  });

  it("writes the notes after the end while polling every 15 s, makes three tasks, and schedules the follow-up", async () => {
    const m = await schedule({ title: "Launch review", transcript: true });
    await asPerson("olivia", "POST", `/meetings/${m.id}/connect`, { device_id: crypto.randomUUID(), companion: false });
    await asPerson("olivia", "POST", `/meetings/${m.id}/transcript`, { text: "Who signs off the copy?" });
    await control("POST", "/meetings/notes/script", {
      meeting: m.id, hold: true,
      notes: "## Summary\n- We went through the launch.\n\n## Open questions\n- **Who** signs off the copy?\n- Do we need a second venue?\n\n## Action items\n- Draft the email\n- Book the room\n- Print the flyers",
      actions: [{ title: "Draft the email", owner: "Mina Sol", due: "2030-05-02" }, { title: "Book the room", owner: "Adam Reyes", due: null }, { title: "Print the flyers", owner: null, due: null }],
    });
    await asPerson("olivia", "POST", `/meetings/${m.id}/end`);
    await control("DELETE", "/requests");
    const page = olivia.page;
    await page.goto(stack.webOrigin + `${STUDIO}/meetings/${m.id}`);
    await page.getByText("An agent is writing the notes from the transcript…").waitFor({ timeout: 30_000 });
    const gets = async () => ((await control<{ requests: { method: string; time: string }[] }>("GET", `/requests?path=${encodeURIComponent(`/api/v1/meetings/${m.id}`)}`)).requests)
      .filter((r) => r.method === "GET");
    await until("two looks 15 s apart", async () => ((await gets()).length >= 3 ? true : undefined), 45_000);
    const times = (await gets()).map((r) => Date.parse(r.time));
    const gap = times[2]! - times[1]!;
    expect(gap).toBeGreaterThan(14_000);
    expect(gap).toBeLessThan(20_000);
    // Written without a realtime frame: only the page's own polling can find the notes.
    await control("POST", "/meetings/notes/finish", { meeting: m.id, silent: true });
    await page.getByRole("heading", { name: "3 action items" }).waitFor({ timeout: 30_000 });
    await screensAt(page, "meeting-after");
    await page.getByRole("button", { name: "Make these 3 tasks" }).click();
    await page.getByText("Made 3 tasks.").waitFor({ timeout: 30_000 });
    const tasks = (await asPerson<{ tasks: { title: string }[] }>("olivia", "GET", "/projects/5eed0a01/tasks?scope=all")).body.tasks.map((t) => t.title);
    expect(tasks).toEqual(expect.arrayContaining(["Draft the email", "Book the room", "Print the flyers"]));
    await page.getByText("These are tasks now.").waitFor({ timeout: 30_000 });
    await page.getByRole("button", { name: "Schedule a follow-up" }).click();
    await page.getByRole("heading", { name: "Follow-up: Launch review" }).waitFor({ timeout: 30_000 });
    const agenda = page.getByLabel("What this meeting is for, one point a line. Everyone sees it, and the notes afterwards follow it.");
    await until("the follow-up's agenda", async () => ((await agenda.inputValue()) ? true : undefined), 30_000);
    expect((await agenda.inputValue()).split("\n")).toEqual([
      "Who signs off the copy?", "Do we need a second venue?", "Draft the email (Mina Sol)", "Book the room (Adam Reyes)", "Print the flyers",
    ]);
  });
});

describe("guests", () => {
  it("join by an open link with a typed name that stays text, cannot end the meeting, and see it finish; a member lands on the member page", async () => {
    const m = await schedule({ title: "Client call", transcript: true });
    const link = (await asPerson<{ open_url: string }>("olivia", "POST", `/meetings/${m.id}/invites`, { open_link: true })).body.open_url;
    const path = new URL(link).pathname;
    const guest = await guestPage();
    await guest.goto(stack.webOrigin + path);
    await guest.getByLabel("Your name").waitFor({ timeout: 60_000 });
    await screensAt(guest, "guest-join");
    await guest.getByLabel("Your name").fill("<b>x</b>");
    const joined = guest.waitForResponse((r) => r.url().endsWith("/join") && r.request().method() === "POST");
    await guest.getByRole("button", { name: "Join the meeting" }).click();
    const grant = (await (await joined).json()) as { token: string; identity: string };
    await guest.locator(".call-room").waitFor({ timeout: 60_000 });

    // Olivia sees the guest by the typed text, with no markup made of it.
    await olivia.page.goto(stack.webOrigin + `${STUDIO}/meetings/${m.id}`);
    await olivia.page.getByRole("button", { name: "Join the meeting" }).click();
    // Two people without cameras meet on the people stage; with a camera it would be a tile.
    const shown = olivia.page.locator(".call-people-name, .call-tile-label", { hasText: "<b>x</b>" });
    await shown.first().waitFor({ timeout: 60_000 });
    expect(await olivia.page.locator(".call-room b").count()).toBe(0);

    // The guest's own credential opens no member route.
    const end = await fetch(`${stack.service.apiOrigin}/api/v1/meetings/${m.id}/end`, { method: "POST", headers: { Authorization: "Bearer " + grant.token } });
    expect(end.status).toBe(403);

    // A member who opens the same link while signed in lands on the member page.
    await mina.page.goto(stack.webOrigin + path);
    await mina.page.waitForURL((u) => u.pathname === `${STUDIO}/meetings/${m.id}`, { timeout: 60_000 });

    expect((await asPerson("olivia", "POST", `/meetings/${m.id}/end`)).status).toBe(204);
    await guest.getByRole("heading", { name: "Meeting finished" }).waitFor({ timeout: 60_000 });
    await screensAt(guest, "guest-finished");
    await guest.context().close();
  });

  it("name a series guest in the next meeting's waiting list as typed, as text", async () => {
    await control("DELETE", "/mail");
    const series = await schedule({ title: "Weekly client", scheduled_for: inMs(30_000), guest_emails: ["lee@example.com"], recurrence: { frequency: "weekly", count: 2, time_zone: "UTC" } });
    const mail = await control<{ mail: { link: string }[] }>("GET", "/mail?to=lee@example.com");
    const guest = await guestPage();
    await guest.goto(stack.webOrigin + new URL(mail.mail[0]!.link).pathname);
    await guest.getByLabel("Your name").fill("<i>Lee</i>");
    await guest.getByRole("button", { name: "Join the meeting" }).click();
    await guest.locator(".call-room").waitFor({ timeout: 60_000 });
    const page = olivia.page;
    await page.goto(stack.webOrigin + `${STUDIO}/meetings/${series.ids[1]}`);
    const waiting = page.getByRole("region", { name: "Invited, not yet joined" });
    await waiting.getByText("<i>Lee</i>").waitFor({ timeout: 30_000 });
    expect(await waiting.locator("i").count()).toBe(0);
    await screensAt(page, "meeting-waiting");
    await guest.context().close();
  });

  it("says a cancelled link is not valid any more", async () => {
    const guest = await guestPage();
    await guest.goto(stack.webOrigin + "/meet/" + "x".repeat(43));
    await guest.getByRole("heading", { name: "This link is not valid any more" }).waitFor({ timeout: 60_000 });
    await screensAt(guest, "guest-invalid");
    await guest.context().close();
  });
});
