// The import's sources, column names and the sentences its steps show.
export const IMPORT_SOURCES = [
  { key: "asana", name: "Asana", how: "Open the workspace, use the menu next to its name, choose Export / Print, then CSV." },
  { key: "jira", name: "Jira", how: "In a filter or workspace, choose Export, then CSV (all fields)." },
  { key: "linear", name: "Linear", how: "In Settings, then Workspace, choose Export, then CSV." },
  { key: "clickup", name: "ClickUp", how: "In a list or space, choose Export, then CSV." },
  { key: "notion", name: "Notion", how: "Open the database as a full page, use the ••• menu at the top right, choose Export, then Markdown & CSV. Choose the .zip it downloads; the table inside is read." },
  { key: "monday", name: "Monday", how: "On the board, open the menu and choose Export board to Excel, then save it as CSV. Groups become sections." },
  { key: "trello", name: "Trello", how: "Trello does not export CSV by itself. Use its Power-Up or a free exporter to get a CSV. Its own JSON is not read." },
  { key: "csv", name: "Any CSV", how: "Any tool that exports rows will do. You match the columns yourself." },
] as const;

export type ImportSource = (typeof IMPORT_SOURCES)[number];

export const MAPPING_FIELDS = [
  ["title", "Title (needed)"], ["notes", "Notes"], ["assignee", "Assigned to"], ["stage", "Section or status"], ["priority", "Priority"],
  ["due", "Due date"], ["start", "Start date"], ["labels", "Labels"], ["completed", "Completed on"],
] as const;

export type MappingKey = (typeof MAPPING_FIELDS)[number][0];
export type ImportMapping = Record<MappingKey, string | null>;

export interface ImportPreview {
  rows: number;
  will_create?: number;
  headers: string[];
  mapping: ImportMapping;
  sample: { title: string; done: boolean; priority: string; due: string | null; labels: string[] }[];
  already_there: number;
  stages_over_limit: string[];
  without_title: number;
  unreadable_dates: number;
  unmatched_people: string[];
  missing_stages: string[];
  new_labels: string[];
}

export interface ImportResult {
  created: number;
  stages_created: number;
  labels_created: number;
}

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

export function rowsLine(file: string, p: Pick<ImportPreview, "rows" | "will_create">): string {
  const rows = file + " has " + p.rows + plural(p.rows, " row", " rows") + ".";
  return p.will_create === undefined ? rows : rows + " " + p.will_create + " will become tasks.";
}

/** The notices over the preview, without the two that are checkboxes. */
export function previewNotices(p: ImportPreview): string[] {
  const out: string[] = [];
  const creating = p.will_create ?? p.rows;
  if (p.already_there > 0) {
    out.push((p.already_there === creating ? "Every one of these" : p.already_there + " of these") + " " +
      plural(p.already_there, "has the title of a task", "have the titles of tasks") +
      " this workspace already has. If you imported this file before, importing it again makes copies.");
  }
  if (p.stages_over_limit.length > 0) {
    out.push("A workspace can have 12 stages, so these won't be made and their tasks go in the first stage: " + p.stages_over_limit.join(", ") + ".");
  }
  if (p.without_title > 0) out.push(p.without_title + " " + plural(p.without_title, "row has", "rows have") + " no title and will be left out.");
  if (p.unreadable_dates > 0) {
    out.push(p.unreadable_dates + " " + plural(p.unreadable_dates, "task has a date", "tasks have dates") + " that could not be read. They come in without it.");
  }
  if (p.unmatched_people.length > 0) {
    out.push("These people are not on this workspace, so their tasks come in unassigned: " + p.unmatched_people.join(", ") + ".");
  }
  return out;
}

export const importButton = (n: number) => "Import " + n + plural(n, " task", " tasks");
export const importedToast = (n: number) => n + " " + plural(n, "task", "tasks") + " imported.";

export function doneLines(r: ImportResult): string[] {
  const counts = (r.stages_created > 0 ? r.stages_created + " new " + plural(r.stages_created, "stage", "stages") + ". " : "") +
    (r.labels_created > 0 ? r.labels_created + " new " + plural(r.labels_created, "label", "labels") + "." : "");
  return [r.created + " " + plural(r.created, "task", "tasks") + " imported", counts.trim()].filter((l) => l !== "");
}

export const sampleDay = (iso: string) => new Date(iso).toLocaleDateString(undefined, { day: "numeric", month: "short", year: "numeric", timeZone: "UTC" });
