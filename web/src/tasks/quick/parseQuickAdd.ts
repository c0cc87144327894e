// One typed line as a task: "Fix the login tomorrow @sam !high #docs" is a
// title, an assignee, a priority, a label and a due date. Words that name
// nothing stay in the title.
import type { Label, TaskPerson } from "../types.js";

export type QuickKind = "who" | "priority" | "labels" | "due";

export interface QuickAddOptions {
  people: readonly TaskPerson[];
  labels: readonly Label[];
  meId: string;
  skip?: ReadonlySet<QuickKind>;
  now?: Date;
}

export interface QuickAddResult {
  title: string;
  assignee: TaskPerson | null;
  priority: "high" | "normal" | "low" | null;
  labels: Label[];
  due: Date | null;
}

const WEEKDAYS = ["sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"];
const MONTHS = ["january", "february", "march", "april", "may", "june", "july", "august", "september", "october", "november", "december"];
const PRIORITIES: Record<string, "high" | "normal" | "low"> = {
  "!high": "high", "!h": "high", "!urgent": "high", "!important": "high", "!low": "low", "!l": "low", "!normal": "normal", "!n": "normal",
};

/** 17:00 local, `days` after now's local day. */
function dayAt(now: Date, days: number): Date {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + days, 17, 0, 0, 0);
}

const startOf = (names: string[], w: string) => (/^[a-z]{3,}$/.test(w) ? names.findIndex((n) => n.startsWith(w)) : -1);

function dayToken(w: string | undefined): number | null {
  const m = w ? /^(\d{1,2})(?:st|nd|rd|th)?$/.exec(w) : null;
  if (!m) return null;
  const n = Number(m[1]);
  return n >= 1 && n <= 31 ? n : null;
}

/** A due phrase at the start of lower-case tokens: the day at 17:00 local and how many tokens it took. */
export function parseDueWords(t: readonly string[], now: Date = new Date()): { date: Date; used: number } | null {
  const skip = t[0] === "by" || t[0] === "on" || t[0] === "due" ? 1 : 0;
  const w = t[skip];
  if (w === undefined) return null;
  const found = (date: Date, n: number) => ({ date, used: skip + n });
  if (w === "today" || w === "tonight") return found(dayAt(now, 0), 1);
  if (w === "tomorrow" || w === "tmrw" || w === "tmr") return found(dayAt(now, 1), 1);
  if (w === "next" && t[skip + 1] === "week") return found(dayAt(now, (8 - now.getDay()) % 7 || 7), 2);
  if (w === "in" && /^\d+$/.test(t[skip + 1] ?? "")) {
    const n = Number(t[skip + 1]);
    const unit = t[skip + 2];
    if (unit === "day" || unit === "days") return found(dayAt(now, n), 3);
    if (unit === "week" || unit === "weeks") return found(dayAt(now, 7 * n), 3);
  }
  const weekday = startOf(WEEKDAYS, w);
  if (weekday >= 0) return found(dayAt(now, (weekday - now.getDay() + 7) % 7 || 7), 1);
  const iso = /^(\d{4})-(\d{2})-(\d{2})$/.exec(w);
  if (iso) return found(new Date(Number(iso[1]), Number(iso[2]) - 1, Number(iso[3]), 17, 0, 0, 0), 1);
  const next = t[skip + 1];
  let day = dayToken(w);
  let month = next === undefined ? -1 : startOf(MONTHS, next);
  if (day === null || month < 0) {
    day = dayToken(next);
    month = startOf(MONTHS, w);
  }
  if (day !== null && month >= 0) {
    let date = new Date(now.getFullYear(), month, day, 17, 0, 0, 0);
    if (date.getTime() < now.getTime()) date = new Date(now.getFullYear() + 1, month, day, 17, 0, 0, 0);
    return found(date, 2);
  }
  return null;
}

function findPerson(people: readonly TaskPerson[], name: string, meId: string): TaskPerson | null {
  if (name === "me") return people.find((p) => p.user_id === meId) ?? null;
  return people.find((p) => {
    const full = p.name.toLowerCase();
    return full.split(/\s+/).some((part) => part.startsWith(name)) || full.startsWith(name);
  }) ?? null;
}

function findLabel(labels: readonly Label[], name: string): Label | null {
  return labels.find((l) => l.name.toLowerCase() === name) ?? labels.find((l) => l.name.toLowerCase().startsWith(name)) ?? null;
}

export function parseQuickAdd(text: string, { people, labels, meId, skip = new Set(), now = new Date() }: QuickAddOptions): QuickAddResult {
  const tokens = text.trim() ? text.trim().split(/\s+/) : [];
  const result: QuickAddResult = { title: "", assignee: null, priority: null, labels: [], due: null };
  const words: string[] = [];
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i]!;
    const c = token.toLowerCase();
    if (!skip.has("who") && c.startsWith("@") && c.length > 1) {
      const person = findPerson(people, c.slice(1), meId);
      if (person && !result.assignee) {
        result.assignee = person;
        continue;
      }
    }
    if (!skip.has("priority") && c in PRIORITIES) {
      result.priority = PRIORITIES[c]!;
      continue;
    }
    if (!skip.has("labels") && c.startsWith("#") && c.length > 1 && !/^#\d+$/.test(c)) {
      const label = findLabel(labels, c.slice(1));
      if (label) {
        if (!result.labels.includes(label)) result.labels.push(label);
        continue;
      }
    }
    if (!skip.has("due") && !result.due) {
      const rest = tokens.slice(i).map((x) => x.toLowerCase().replace(/[,.]$/, ""));
      const due = parseDueWords(rest, now);
      if (due) {
        result.due = due.date;
        i += due.used - 1;
        continue;
      }
    }
    words.push(token);
  }
  result.title = words.join(" ");
  return result;
}
