// The words of the task settings: the area field's name, schedule timings,
// automation rules as sentences and choice options typed as text.
import type { CustomField, Label, Stage, TaskPerson } from "../types.js";
import type { TaskSettings } from "../page/address.js";

export function areaFieldLabel(settings: Pick<TaskSettings, "area_label" | "area_example">): { label: string; example: string } {
  const label = settings.area_label.trim();
  if (label !== "") return { label, example: settings.area_example.trim() };
  return { label: "Subsystem", example: "Power or Airframe" };
}

export const FIELD_KINDS: [CustomField["kind"], string][] = [
  ["text", "Text"], ["number", "Number"], ["date", "Date"], ["choice", "Choose one"], ["multi", "Choose several"], ["person", "Person"], ["checkbox", "Checkbox"],
];

export const WEEKDAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"];

export interface RecurringTask {
  id: string;
  title: string;
  notes: string;
  priority: string;
  assignee_id: string | null;
  every: "day" | "week" | "month";
  weekday: number | null;
  day_of_month: number | null;
  hour_utc: number;
  active: boolean;
}

export function scheduleTiming(r: Pick<RecurringTask, "every" | "weekday" | "day_of_month" | "hour_utc">): string {
  const at = " at " + String(r.hour_utc).padStart(2, "0") + ":00 UTC";
  if (r.every === "week") return "Every " + (WEEKDAYS[r.weekday ?? 0] ?? "week") + at;
  if (r.every === "month") return "On day " + (r.day_of_month ?? 1) + " of every month" + at;
  return "Every day" + at;
}

export type When =
  | { kind: "created" } | { kind: "done" } | { kind: "moved_to"; stage_id?: string }
  | { kind: "assigned_to"; user_id?: string | null } | { kind: "label_added"; label_id?: string } | { kind: string };
export type Then = { kind: string; user_id?: string | null; days?: number; value?: string; label_id?: string; stage_id?: string; text?: string };
export interface Rule {
  when: When;
  then: Then[];
}

export interface RuleNames {
  stages: Pick<Stage, "id" | "name">[];
  labels: Pick<Label, "id" | "name">[];
  people: Pick<TaskPerson, "user_id" | "name">[];
}

function trigger(w: When & Record<string, unknown>, n: RuleNames): string {
  const stage = (id: unknown) => n.stages.find((s) => s.id === id)?.name;
  switch (w.kind) {
    case "created": return "When a task is made";
    case "done": return "When a task is done";
    case "moved_to": return "When a task moves to " + (stage(w.stage_id) ?? "a stage");
    case "assigned_to":
      if (!w.user_id) return "When a task is given to nobody";
      return "When a task is given to " + (n.people.find((p) => p.user_id === w.user_id)?.name ?? "someone");
    case "label_added": return "When a task gets the label " + (n.labels.find((l) => l.id === w.label_id)?.name ?? "a label");
    default: return "When something happens";
  }
}

function action(a: Then, n: RuleNames): string {
  const who = (id: unknown) => n.people.find((p) => p.user_id === id)?.name ?? "someone";
  switch (a.kind) {
    case "assign": return a.user_id ? "give it to " + who(a.user_id) : "take it off whoever has it";
    case "due_in_days": return a.days === 0 ? "make it due today" : "make it due in " + a.days + (a.days === 1 ? " day" : " days");
    case "priority": return "set the priority to " + a.value;
    case "add_label": return "add the label " + (n.labels.find((l) => l.id === a.label_id)?.name ?? "a label");
    case "move_to": return "move it to " + (n.stages.find((s) => s.id === a.stage_id)?.name ?? "a stage");
    case "comment": return "comment \u201c" + (a.text ?? "") + "\u201d";
    case "notify": return "tell " + who(a.user_id);
    default: return "do something";
  }
}

export function ruleSentence(rule: Rule, names: RuleNames): string {
  return trigger(rule.when as When & Record<string, unknown>, names) + ": " + rule.then.map((a) => action(a, names)).join(", then ") + ".";
}

/** Names typed for options: split at commas and line breaks, trimmed, empties and repeats dropped. */
export function optionNames(text: string): string[] {
  const out: string[] = [];
  for (const part of text.split(/[,\n\r]+/)) {
    const name = part.trim();
    if (name !== "" && !out.some((o) => o.toLowerCase() === name.toLowerCase())) out.push(name);
  }
  return out;
}

/** What to send for typed options: a name that matches an option keeps it, the rest are new. */
export function optionsToSend(text: string, existing: { id: string; name: string }[]): ({ id: string; name: string } | string)[] {
  return optionNames(text).map((name) => existing.find((o) => o.name.toLowerCase() === name.toLowerCase()) ?? name);
}
