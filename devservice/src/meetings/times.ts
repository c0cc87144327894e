// Wall-clock arithmetic in a named time zone, for repeated meetings that keep
// their local time across daylight-saving changes, and for working hours.

export type Frequency = "daily" | "weekly" | "weekdays" | "monthly";
export const FREQUENCIES: readonly Frequency[] = ["daily", "weekly", "weekdays", "monthly"];

export interface Local {
  year: number;
  month: number; // 1 to 12
  day: number;
  hour: number;
  minute: number;
  /** 0 Sunday to 6 Saturday. */
  weekday: number;
}

const formatters = new Map<string, Intl.DateTimeFormat>();

function formatter(zone: string): Intl.DateTimeFormat {
  let f = formatters.get(zone);
  if (!f) {
    f = new Intl.DateTimeFormat("en-US", {
      timeZone: zone, hourCycle: "h23", year: "numeric", month: "numeric", day: "numeric", hour: "numeric", minute: "numeric",
      weekday: "short",
    });
    formatters.set(zone, f);
  }
  return f;
}

const WEEKDAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];

export function localIn(zone: string, at: number): Local {
  const parts: Record<string, string> = {};
  for (const p of formatter(zone).formatToParts(new Date(at))) parts[p.type] = p.value;
  return {
    year: Number(parts.year), month: Number(parts.month), day: Number(parts.day),
    hour: Number(parts.hour) % 24, minute: Number(parts.minute), weekday: WEEKDAYS.indexOf(parts.weekday ?? ""),
  };
}

/** The moment a local wall time has in `zone`; a time skipped by a clock change moves forward with it. */
export function fromLocal(zone: string, year: number, month: number, day: number, hour: number, minute: number): number {
  const wanted = Date.UTC(year, month - 1, day, hour, minute);
  let at = wanted;
  // Two corrections settle every zone's offset, also next to a change.
  for (let i = 0; i < 3; i++) {
    const l = localIn(zone, at);
    const seen = Date.UTC(l.year, l.month - 1, l.day, l.hour, l.minute);
    if (seen === wanted) return at;
    at += wanted - seen;
  }
  return at;
}

export function isZone(zone: unknown): zone is string {
  if (typeof zone !== "string" || zone === "" || zone.length > 64) return false;
  try {
    new Intl.DateTimeFormat("en", { timeZone: zone });
    return true;
  } catch {
    return false;
  }
}

function addDays(l: Local, days: number): { year: number; month: number; day: number } {
  const d = new Date(Date.UTC(l.year, l.month - 1, l.day + days));
  return { year: d.getUTCFullYear(), month: d.getUTCMonth() + 1, day: d.getUTCDate() };
}

/**
 * The starts of `count` meetings from `first`, at the same local time in `zone`. A monthly
 * meeting on the 31st falls on the last day of shorter months; weekdays skip Saturday and Sunday.
 */
export function occurrences(first: number, frequency: Frequency, count: number, zone: string): number[] {
  const start = localIn(zone, first);
  const out: number[] = [];
  let offset = 0;
  for (let n = 0; out.length < count && n < count * 3 + 7; n++) {
    let date: { year: number; month: number; day: number };
    if (frequency === "monthly") {
      const monthIndex = start.month - 1 + n;
      const year = start.year + Math.floor(monthIndex / 12);
      const month = (monthIndex % 12) + 1;
      const last = new Date(Date.UTC(year, month, 0)).getUTCDate();
      date = { year, month, day: Math.min(start.day, last) };
    } else {
      date = addDays(start, frequency === "weekly" ? n * 7 : offset);
      offset++;
      if (frequency === "weekdays" && n > 0) {
        const weekday = new Date(Date.UTC(date.year, date.month - 1, date.day)).getUTCDay();
        if (weekday === 0 || weekday === 6) continue;
      }
    }
    // The first keeps its exact moment; the rest its local time.
    out.push(n === 0 ? first : fromLocal(zone, date.year, date.month, date.day, start.hour, start.minute));
  }
  return out;
}
