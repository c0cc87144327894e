// Swimlanes: the lane kinds a workspace offers, its lanes, which lane a task is
// in, and what dropping a card on a lane changes.
import type { CustomField, Task, TaskListData } from "../types.js";

export interface Lane {
  key: string;
  title: string;
  subtitle?: string;
  /** Tasks that match no lane: they show here, and nothing can be dropped here. */
  other?: boolean;
}

export const OTHER = "\u0000other";
const GROUPABLE = new Set(["choice", "multi", "person", "checkbox"]);

export function groupableFields(data: TaskListData): CustomField[] {
  return data.fields.filter((f) => GROUPABLE.has(f.kind));
}

/** The lane kind: the address's group when the workspace offers it, else its swimlane_by, else person. */
export function laneKind(group: string | null, swimlaneBy: string, data: TaskListData): string {
  const offered = (g: string | null) =>
    g === "person" || g === "subsystem" || g === "priority" || (g === "label" && data.labels.length > 0) ||
    (g?.startsWith("field:") === true && groupableFields(data).some((f) => "field:" + f.id === g));
  if (offered(group)) return group!;
  if (offered(swimlaneBy)) return swimlaneBy;
  return "person";
}

function field(kind: string, data: TaskListData): CustomField | undefined {
  return kind.startsWith("field:") ? data.fields.find((f) => f.id === kind.slice(6)) : undefined;
}

function zoneTail(zone: string): string {
  return (zone.split("/").pop() ?? zone).replaceAll("_", " ");
}

function lanesBase(kind: string, data: TaskListData): Lane[] {
  if (kind === "priority") return [{ key: "high", title: "High" }, { key: "normal", title: "Normal" }, { key: "low", title: "Low" }];
  if (kind === "subsystem") {
    const values = [...new Set(data.tasks.map((t) => t.subsystem).filter((s): s is string => !!s))].sort();
    return [...values.map((v) => ({ key: v, title: v })), { key: "", title: "No subsystem" }];
  }
  if (kind === "label") return [...data.labels.map((l) => ({ key: l.id, title: l.name })), { key: "", title: "No label" }];
  const f = field(kind, data);
  if (f) {
    if (f.kind === "checkbox") return [{ key: "true", title: f.name }, { key: "", title: "Not " + f.name }];
    if (f.kind === "person") return [...data.people.map((p) => ({ key: p.user_id, title: p.name })), { key: "", title: "No " + f.name }];
    return [...f.options.map((o) => ({ key: o.id, title: o.name })), { key: "", title: "No " + f.name }];
  }
  return [
    ...data.people.map((p) => ({ key: p.user_id, title: p.name, subtitle: zoneTail(p.time_zone ?? "") })),
    { key: "", title: "Nobody yet" },
  ];
}

function otherTitle(kind: string, data: TaskListData): string {
  if (kind === "person") return "Other assignees";
  const f = field(kind, data);
  return f ? "Other " + f.name : "Other values";
}

/** The keys of the lanes a task is in ("" for none), before matching them to lanes. */
export function taskLaneKey(task: Task, kind: string, lanes: readonly Lane[]): string {
  const known = new Set(lanes.map((l) => l.key));
  const pickFirst = (values: string[]) => (values.length === 0 ? "" : (values.find((v) => known.has(v)) ?? values[0]!));
  if (kind === "priority") return task.priority ?? "";
  if (kind === "subsystem") return task.subsystem ?? "";
  if (kind === "label") return pickFirst(task.labels ?? []);
  if (kind.startsWith("field:")) {
    const value = task.fields?.[kind.slice(6)];
    if (value === true) return "true";
    if (Array.isArray(value)) return pickFirst(value.map(String));
    return typeof value === "string" ? value : "";
  }
  return task.assignee_id ?? "";
}

/** The lanes to draw, each with its tasks; the empty-key lane only when a task falls in it. */
export function buildLanes(kind: string, data: TaskListData): { lane: Lane; tasks: Task[] }[] {
  const base = lanesBase(kind, data);
  const byKey = new Map<string, Task[]>(base.map((l) => [l.key, []]));
  const other: Task[] = [];
  for (const task of data.tasks) {
    const key = taskLaneKey(task, kind, base);
    (byKey.get(key) ?? other).push(task);
  }
  const out = base.filter((l) => l.key !== "" || byKey.get("")!.length > 0).map((lane) => ({ lane, tasks: byKey.get(lane.key)! }));
  if (other.length > 0) out.push({ lane: { key: OTHER, title: otherTitle(kind, data), subtitle: "Not in the current options", other: true }, tasks: other });
  return out;
}

/** The change a drop on lane `key` makes; only the changed field goes inside `fields`. */
export function lanePatch(kind: string, key: string, task: Task, data: TaskListData): Partial<Task> {
  if (kind === "priority") return { priority: key };
  if (kind === "subsystem") return { subsystem: key || null };
  if (kind === "label") return { labels: key === "" ? [] : [...new Set([...(task.labels ?? []), key])] };
  const f = field(kind, data);
  if (f) {
    if (f.kind === "checkbox") return { fields: { [f.id]: key === "true" ? true : null } };
    if (f.kind === "multi") {
      const old = Array.isArray(task.fields?.[f.id]) ? (task.fields[f.id] as string[]) : [];
      return { fields: { [f.id]: key === "" ? null : [...new Set([...old, key])] } };
    }
    return { fields: { [f.id]: key || null } };
  }
  return { assignee_id: key || null };
}

export function laneChoices(data: TaskListData, areaLabel: string): [string, string][] {
  return [
    ["person", "Person"],
    ["subsystem", areaLabel || "Subsystem"],
    ["priority", "Priority"],
    ...(data.labels.length > 0 ? ([["label", "Label"]] as [string, string][]) : []),
    ...groupableFields(data).map((f): [string, string] => ["field:" + f.id, f.name]),
  ];
}
