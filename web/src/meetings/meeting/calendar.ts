// Putting a meeting into someone's calendar. Inside the shell the page lives on
// a private origin nobody else can open, so the event names the web app's address.
import { isDesktopShell } from "../../app/desktop/shell.js";
import { webAppOrigin } from "../../app/signin/settings.js";

export function publicAddress(path: string, origin = location.origin, shell = isDesktopShell, web = webAppOrigin): string {
  return (shell && web ? web : origin) + path;
}

const utc = (ms: number) => new Date(ms).toISOString().replace(/[-:]/g, "").replace(/\.\d{3}/, "");

/** An event template on Google Calendar: the title, the start and one hour later, and the join address. */
export function googleCalendarUrl(title: string, start: number, address: string): string {
  const url = new URL("https://calendar.google.com/calendar/render");
  url.searchParams.set("action", "TEMPLATE");
  url.searchParams.set("text", title);
  url.searchParams.set("dates", `${utc(start)}/${utc(start + 3_600_000)}`);
  url.searchParams.set("details", "Join the meeting: " + address);
  return url.toString();
}

/** The title without unusual characters, or "meeting", + ".ics". */
export function calendarFileName(title: string): string {
  const plain = title.replace(/[^\p{L}\p{N} _-]+/gu, "").trim().replace(/\s+/g, " ").slice(0, 80);
  return (plain || "meeting") + ".ics";
}

/** "Add to calendar" is offered for scheduled meetings not yet started and at most an hour past their start. */
export function calendarOffered(m: { scheduled_for: string | null; started_at: string | null; ended_at?: string | null }, now: number): boolean {
  if (!m.scheduled_for || m.ended_at) return false;
  return now <= Date.parse(m.scheduled_for) + 3_600_000;
}
