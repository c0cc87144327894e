// The task page's state is its address: view, scope, filters, order, the open
// task. These read and rewrite it, and only ever pass on known keys and values.
import { isValidScope } from "../scope.js";

// In the order the view picker lists them.
export const VIEWS = ["list", "board", "swimlanes", "timeline", "gantt", "calendar", "workload", "reports"] as const;
export type TaskView = (typeof VIEWS)[number];

export const VIEW_LABELS: Record<TaskView, string> = {
  list: "List", board: "Board", swimlanes: "Swimlanes", timeline: "Timeline", gantt: "Gantt", calendar: "Calendar", workload: "Workload", reports: "Reports",
};

export const STYLE_LABELS: Record<"board" | "list", string> = { board: "Board", list: "Do This By Then" };

export function isView(value: unknown): value is TaskView {
  return (VIEWS as readonly unknown[]).includes(value);
}

export function workStyleView(style: unknown): TaskView {
  return style === "board" ? "board" : "list";
}

export function viewKey(person: string, workspace: string, scope: string | null): string {
  return `vorpin.taskView.${person}.${workspace}.${scope || "all"}`;
}

export function storedView(key: string): TaskView | null {
  try {
    const value = localStorage.getItem(key);
    return isView(value) ? value : null;
  } catch {
    return null;
  }
}

export function storeView(key: string, view: TaskView): void {
  try {
    localStorage.setItem(key, view);
  } catch {
    // Without storage the view is simply not remembered.
  }
}

export interface TaskSettings {
  run_as: "own" | "board" | "list";
  swimlane_by: string;
  area_label: string;
  area_example: string;
}

export function taskSettings(value: unknown): TaskSettings {
  const v = (value && typeof value === "object" ? value : {}) as Record<string, unknown>;
  const runAs = v.run_as === "board" || v.run_as === "list" ? v.run_as : "own";
  return {
    run_as: runAs,
    swimlane_by: typeof v.swimlane_by === "string" && v.swimlane_by !== "" ? v.swimlane_by : "person",
    area_label: typeof v.area_label === "string" ? v.area_label.slice(0, 24) : "",
    area_example: typeof v.area_example === "string" ? v.area_example.slice(0, 60) : "",
  };
}

/** The view: the address's, else the remembered one, else the workspace's run-as, else the person's style. */
export function chooseView(address: string | null, stored: TaskView | null, settings: TaskSettings, style: unknown): TaskView {
  if (isView(address)) return address;
  if (stored) return stored;
  if (settings.run_as === "board" || settings.run_as === "list") return settings.run_as;
  return workStyleView(style);
}

/** The scope the page works in: the address's when it is one (and one the person may use), else the widest they may see. */
export function pageScope(address: string | null, mainAccess: boolean, spaces: readonly string[]): string {
  if (isValidScope(address) && (mainAccess || (address !== "all" && address !== "main"))) return address;
  return mainAccess ? "all" : (spaces[0] ?? "all");
}

/** The keys a saved view keeps, in this order. */
export const VIEW_KEYS = ["view", "q", "who", "label", "pri", "when", "scope", "order", "group", "columns"] as const;
const VIEW_KEY_SET = new Set<string>(VIEW_KEYS);

export function currentViewText(query: URLSearchParams, scope: string): string {
  const out = new URLSearchParams();
  for (const key of VIEW_KEYS) {
    const value = key === "scope" ? scope || "all" : query.get(key);
    if (value) out.set(key, value);
  }
  return out.toString();
}

/** A saved view's params, keeping only the keys a view may set; the scope only when it is a scope. */
export function savedViewQuery(params: string): URLSearchParams {
  const given = new URLSearchParams(params.replace(/^\?/, ""));
  const out = new URLSearchParams();
  for (const [key, value] of given) {
    if (!VIEW_KEY_SET.has(key) || out.has(key)) continue;
    if (key === "scope" && !isValidScope(value)) continue;
    out.set(key, value);
  }
  return out;
}

/** Sets (or, for an empty value, removes) keys of the query. */
export function withQuery(search: string, changes: Record<string, string | null | undefined>): string {
  const query = new URLSearchParams(search);
  for (const [key, value] of Object.entries(changes)) {
    if (value === null || value === undefined || value === "") query.delete(key);
    else query.set(key, value);
  }
  const text = query.toString();
  return text ? "?" + text : "";
}

export function hasViewChoices(query: URLSearchParams): boolean {
  return ["q", "who", "label", "pri", "when", "order", "group", "columns"].some((k) => (query.get(k) ?? "").trim() !== "");
}
