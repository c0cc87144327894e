// A workspace's task setup: how tasks open, stages, custom fields, labels,
// schedules and automations. Changes are for those whose role can manage.
import { randomUUID } from "node:crypto";
import { canManage, hasMainAccess, liveWorkspace, standing, workspaceFor, type Standing } from "../access.js";
import { isUuid } from "../chat/input.js";
import type { Db } from "../db.js";
import { badRequest, forbidden, notFound } from "../errors.js";
import { workspacePeople } from "../realtime/audience.js";
import type { Context, Route } from "../router.js";
import { readRule, type Rule } from "../tasks/rules.js";
import { STAGE_LIMIT } from "../tasks/importTable.js";
import { stagesOf, type StageRow } from "../tasks/model.js";
import type { TaskRuntime } from "../tasks/runtime.js";
import { flag, object } from "./input.js";

const MANAGE = "Only owners and admins can change the task settings.";
const COLORS = ["marmalade", "mint", "vor", "blueberry", "grey"];
const KINDS = ["text", "number", "date", "choice", "multi", "person", "checkbox"];

function manager(s: Standing): Standing {
  if (!canManage(s.role) || s.workspace.read_only) throw forbidden(MANAGE);
  return s;
}

const managing = (db: Db, personId: string, ref: string) => manager(workspaceFor(db, personId, ref));

/** A row of a workspace table, for a manager of its workspace; others learn nothing. */
function owned<T extends { workspace_id: string }>(db: Db, personId: string, table: string, id: string | undefined, missing: string) {
  const row = id && isUuid(id) ? (db.prepare(`SELECT * FROM ${table} WHERE id = ?`).get(id.toLowerCase()) as T | undefined) : undefined;
  const workspace = row && liveWorkspace(db, row.workspace_id);
  if (!row || !workspace) throw notFound(missing);
  const s = standing(db, personId, workspace);
  if (!hasMainAccess(s)) throw notFound(missing);
  return { row, standing: s };
}

function name(input: Record<string, unknown>, key: string, max: number): string {
  const v = typeof input[key] === "string" ? (input[key] as string).trim().replace(/\s+/g, " ") : "";
  if (v === "" || [...v].length > max) throw badRequest(`${key} has 1 to ${max} characters.`);
  return v;
}

function announce(runtime: TaskRuntime, workspaceId: string, type: "stages.changed" | "tasks.reload") {
  runtime.hub.toWorkspace(workspaceId, { type, project_id: workspaceId });
}

// ---- how tasks open

function putSettings({ db, person, params, body }: Context) {
  const s = managing(db, person.id, params.project!);
  const input = object(body);
  const runAs = input.run_as ?? "own";
  if (!["own", "board", "list"].includes(runAs as string)) throw badRequest("run_as is own, board or list.");
  const by = input.swimlane_by ?? "person";
  const fields = new Set((db.prepare("SELECT id FROM task_fields WHERE workspace_id = ?").all(s.workspace.id) as { id: string }[]).map((f) => f.id));
  if (typeof by !== "string" || !(["person", "subsystem", "priority", "label"].includes(by) || (by.startsWith("field:") && fields.has(by.slice(6))))) {
    throw badRequest("swimlane_by is person, subsystem, priority, label or field: and a field id.");
  }
  const text = (key: string, max: number) => {
    const v = input[key] ?? "";
    if (typeof v !== "string" || [...v.trim()].length > max) throw badRequest(`${key} is text of at most ${max} characters.`);
    return v.trim();
  };
  const settings = { run_as: runAs, swimlane_by: by, area_label: text("area_label", 24), area_example: text("area_example", 60) };
  db.prepare("UPDATE workspaces SET task_settings = ? WHERE id = ?").run(JSON.stringify(settings), s.workspace.id);
  return { body: { task_settings: settings } };
}

// ---- stages

async function addStage(runtime: TaskRuntime, { db, person, params, body }: Context) {
  const s = managing(db, person.id, params.project!);
  const stageName = name(object(body), "name", 30);
  const stages = stagesOf(db, s.workspace.id);
  if (stages.length >= STAGE_LIMIT) throw badRequest(`A workspace can have ${STAGE_LIMIT} stages.`);
  const id = randomUUID();
  db.transaction(() => {
    // A new stage goes last among the open ones; the done stage stays last.
    const done = stages.find((st) => st.done === 1);
    const position = done ? done.position : (stages.at(-1)?.position ?? 0) + 1;
    if (done) db.prepare("UPDATE stages SET position = position + 1 WHERE workspace_id = ? AND position >= ?").run(s.workspace.id, position);
    db.prepare("INSERT INTO stages (id, workspace_id, name, position, done) VALUES (?, ?, ?, ?, 0)").run(id, s.workspace.id, stageName, position);
  })();
  announce(runtime, s.workspace.id, "stages.changed");
  return { status: 201, body: { stage: { id, name: stageName, is_done: false } } };
}

function stageFor(db: Db, personId: string, id: string | undefined) {
  const { row, standing: s } = owned<StageRow>(db, personId, "stages", id, "We couldn't find that stage.");
  manager(s);
  return row;
}

function renameStage(runtime: TaskRuntime, { db, person, params, body }: Context) {
  const stage = stageFor(db, person.id, params.stage);
  const stageName = name(object(body), "name", 30);
  db.prepare("UPDATE stages SET name = ? WHERE id = ?").run(stageName, stage.id);
  announce(runtime, stage.workspace_id, "stages.changed");
  return { body: { stage: { id: stage.id, name: stageName, is_done: stage.done === 1 } } };
}

function orderStages(runtime: TaskRuntime, { db, person, params, body }: Context) {
  const s = managing(db, person.id, params.project!);
  const ids = object(body).ids;
  const stages = stagesOf(db, s.workspace.id);
  const open = stages.filter((st) => st.done === 0);
  const given = Array.isArray(ids) ? ids.map((v) => (typeof v === "string" ? v.toLowerCase() : "")) : [];
  if (given.length !== open.length || new Set(given).size !== given.length || !open.every((st) => given.includes(st.id))) {
    throw badRequest("ids lists every stage but the done stage, once each.");
  }
  db.transaction(() => {
    const order = [...given, ...stages.filter((st) => st.done === 1).map((st) => st.id)];
    order.forEach((id, i) => db.prepare("UPDATE stages SET position = ? WHERE id = ?").run(i + 1, id));
  })();
  announce(runtime, s.workspace.id, "stages.changed");
  return {};
}

function removeStage(runtime: TaskRuntime, { db, person, params, body }: Context) {
  const stage = stageFor(db, person.id, params.stage);
  const stages = stagesOf(db, stage.workspace_id);
  if (stage.done === 1) throw badRequest("The last stage, where finished tasks go, stays.");
  if (stages.filter((st) => st.done === 0).length < 2) throw badRequest("A workspace keeps at least one stage besides the last.");
  const moveTo = object(body).move_to;
  const target = stages.find((st) => st.id === (typeof moveTo === "string" ? moveTo.toLowerCase() : "") && st.id !== stage.id);
  if (!target) throw badRequest("move_to names another stage of this workspace.");
  const now = new Date(runtime.now()).toISOString();
  db.transaction(() => {
    const top = (db.prepare("SELECT COALESCE(MAX(position), 0) AS p FROM tasks WHERE stage_id = ?").get(target.id) as { p: number }).p;
    db.prepare(`UPDATE tasks SET stage_id = ?, position = position + ?, updated_at = ?,
        completed_at = CASE WHEN ? = 1 THEN COALESCE(completed_at, ?) ELSE NULL END WHERE stage_id = ?`)
      .run(target.id, top, now, target.done, now, stage.id);
    db.prepare("DELETE FROM stages WHERE id = ?").run(stage.id);
  })();
  announce(runtime, stage.workspace_id, "stages.changed");
  return {};
}

// ---- custom fields

interface FieldRow { id: string; workspace_id: string; name: string; kind: string; options: string }
type Option = { id: string; name: string };

/** Options as sent: kept ones as {id, name}, new ones as names. */
function optionsOf(value: unknown, old: Option[]): Option[] {
  if (!Array.isArray(value) || value.length === 0 || value.length > 100) throw badRequest("options lists 1 to 100 choices.");
  const out: Option[] = [];
  for (const v of value) {
    const id = v && typeof v === "object" ? (v as { id?: unknown }).id : undefined;
    const label = typeof v === "string" ? v : v && typeof v === "object" ? (v as { name?: unknown }).name : undefined;
    const text = typeof label === "string" ? label.trim() : "";
    if (text === "" || [...text].length > 60) throw badRequest("Each option has 1 to 60 characters.");
    if (out.some((o) => o.name.toLowerCase() === text.toLowerCase())) continue;
    const kept = typeof id === "string" ? old.find((o) => o.id === id) : undefined;
    if (id !== undefined && !kept) throw badRequest("An option id names no option of this field.");
    out.push({ id: kept?.id ?? randomUUID(), name: text });
  }
  return out;
}

const fieldView = (f: FieldRow) => ({ id: f.id, name: f.name, kind: f.kind, options: JSON.parse(f.options) as Option[] });

function addField(runtime: TaskRuntime, { db, person, params, body }: Context) {
  const s = managing(db, person.id, params.project!);
  const input = object(body);
  const fieldName = name(input, "name", 40);
  if (!KINDS.includes(input.kind as string)) throw badRequest(`kind is one of ${KINDS.join(", ")}.`);
  const kind = input.kind as string;
  const options = kind === "choice" || kind === "multi" ? optionsOf(input.options, []) : [];
  const id = randomUUID();
  const position = (db.prepare("SELECT COALESCE(MAX(position), 0) + 1 AS p FROM task_fields WHERE workspace_id = ?").get(s.workspace.id) as { p: number }).p;
  db.prepare("INSERT INTO task_fields (id, workspace_id, name, kind, options, position) VALUES (?, ?, ?, ?, ?, ?)")
    .run(id, s.workspace.id, fieldName, kind, JSON.stringify(options), position);
  announce(runtime, s.workspace.id, "tasks.reload");
  return { status: 201, body: { field: { id, name: fieldName, kind, options } } };
}

/** Drops what tasks hold for a field, or for some of its options. */
function clearValues(db: Db, field: FieldRow, keep: (value: unknown) => unknown) {
  const rows = db.prepare("SELECT id, fields FROM tasks WHERE workspace_id = ? AND fields LIKE ?").all(field.workspace_id, `%${field.id}%`) as { id: string; fields: string }[];
  for (const r of rows) {
    const values = JSON.parse(r.fields) as Record<string, unknown>;
    if (!(field.id in values)) continue;
    const next = keep(values[field.id]);
    if (next === undefined) delete values[field.id];
    else values[field.id] = next;
    db.prepare("UPDATE tasks SET fields = ? WHERE id = ?").run(JSON.stringify(values), r.id);
  }
}

function changeField(runtime: TaskRuntime, { db, person, params, body }: Context) {
  const { row: field, standing: s } = owned<FieldRow>(db, person.id, "task_fields", params.field, "We couldn't find that field.");
  manager(s);
  const input = object(body);
  const fieldName = "name" in input ? name(input, "name", 40) : field.name;
  const hasOptions = field.kind === "choice" || field.kind === "multi";
  const options = hasOptions && "options" in input ? optionsOf(input.options, JSON.parse(field.options) as Option[]) : (JSON.parse(field.options) as Option[]);
  db.transaction(() => {
    db.prepare("UPDATE task_fields SET name = ?, options = ? WHERE id = ?").run(fieldName, JSON.stringify(options), field.id);
    const ids = new Set(options.map((o) => o.id));
    if (field.kind === "choice") clearValues(db, field, (v) => (ids.has(v as string) ? v : undefined));
    if (field.kind === "multi") clearValues(db, field, (v) => (Array.isArray(v) ? v.filter((o) => ids.has(o as string)) : undefined));
  })();
  announce(runtime, field.workspace_id, "tasks.reload");
  return { body: { field: fieldView({ ...field, name: fieldName, options: JSON.stringify(options) }) } };
}

function deleteField(runtime: TaskRuntime, { db, person, params }: Context) {
  const { row: field, standing: s } = owned<FieldRow>(db, person.id, "task_fields", params.field, "We couldn't find that field.");
  manager(s);
  db.transaction(() => {
    clearValues(db, field, () => undefined);
    db.prepare("DELETE FROM task_fields WHERE id = ?").run(field.id);
    const settings = JSON.parse(s.workspace.task_settings) as { swimlane_by?: string };
    if (settings.swimlane_by === "field:" + field.id) {
      db.prepare("UPDATE workspaces SET task_settings = ? WHERE id = ?").run(JSON.stringify({ ...settings, swimlane_by: "person" }), field.workspace_id);
    }
  })();
  announce(runtime, field.workspace_id, "tasks.reload");
  return {};
}

// ---- labels

interface LabelRow { id: string; workspace_id: string; name: string; color: string }

function color(input: Record<string, unknown>, fallback?: string): string {
  const c = input.color ?? fallback;
  if (!COLORS.includes(c as string)) throw badRequest(`color is one of ${COLORS.join(", ")}.`);
  return c as string;
}

function addLabel(runtime: TaskRuntime, { db, person, params, body }: Context) {
  const s = managing(db, person.id, params.project!);
  const input = object(body);
  const label = { id: randomUUID(), name: name(input, "name", 30), color: color(input, "marmalade") };
  const position = (db.prepare("SELECT COALESCE(MAX(position), 0) + 1 AS p FROM task_labels WHERE workspace_id = ?").get(s.workspace.id) as { p: number }).p;
  db.prepare("INSERT INTO task_labels (id, workspace_id, name, color, position) VALUES (?, ?, ?, ?, ?)").run(label.id, s.workspace.id, label.name, label.color, position);
  announce(runtime, s.workspace.id, "tasks.reload");
  return { status: 201, body: { label } };
}

function changeLabel(runtime: TaskRuntime, { db, person, params, body }: Context) {
  const { row, standing: s } = owned<LabelRow>(db, person.id, "task_labels", params.label, "We couldn't find that label.");
  manager(s);
  const input = object(body);
  const label = { id: row.id, name: "name" in input ? name(input, "name", 30) : row.name, color: color(input, row.color) };
  db.prepare("UPDATE task_labels SET name = ?, color = ? WHERE id = ?").run(label.name, label.color, row.id);
  announce(runtime, row.workspace_id, "tasks.reload");
  return { body: { label } };
}

function deleteLabel(runtime: TaskRuntime, { db, person, params }: Context) {
  const { row, standing: s } = owned<LabelRow>(db, person.id, "task_labels", params.label, "We couldn't find that label.");
  manager(s);
  db.transaction(() => {
    const rows = db.prepare("SELECT id, labels FROM tasks WHERE workspace_id = ? AND labels LIKE ?").all(row.workspace_id, `%${row.id}%`) as { id: string; labels: string }[];
    for (const t of rows) db.prepare("UPDATE tasks SET labels = ? WHERE id = ?").run(JSON.stringify((JSON.parse(t.labels) as string[]).filter((l) => l !== row.id)), t.id);
    db.prepare("DELETE FROM task_labels WHERE id = ?").run(row.id);
  })();
  announce(runtime, row.workspace_id, "tasks.reload");
  return {};
}

// ---- schedules (listed and added with the task routes)

interface RecurringRow {
  id: string; workspace_id: string; title: string; notes: string; priority: string; assignee_id: string | null;
  every: string; weekday: number | null; day_of_month: number | null; hour_utc: number; active: number;
}

const recurringView = (r: RecurringRow) => ({
  id: r.id, title: r.title, notes: r.notes, priority: r.priority, assignee_id: r.assignee_id, every: r.every,
  weekday: r.weekday, day_of_month: r.day_of_month, hour_utc: r.hour_utc, active: r.active === 1,
});

function reader(db: Db, personId: string, ref: string): Standing {
  const s = workspaceFor(db, personId, ref);
  if (!hasMainAccess(s)) throw forbidden("Only people with the Main area can see this.");
  return s;
}

function switchRecurring({ db, person, params, body }: Context) {
  const { row, standing: s } = owned<RecurringRow>(db, person.id, "task_recurring", params.recurring, "We couldn't find that schedule.");
  manager(s);
  const active = flag(object(body), "active");
  db.prepare("UPDATE task_recurring SET active = ? WHERE id = ?").run(active ? 1 : 0, row.id);
  return { body: { recurring: recurringView({ ...row, active: active ? 1 : 0 }) } };
}

function deleteRecurring({ db, person, params }: Context) {
  const { row, standing: s } = owned<RecurringRow>(db, person.id, "task_recurring", params.recurring, "We couldn't find that schedule.");
  manager(s);
  db.prepare("DELETE FROM task_recurring WHERE id = ?").run(row.id);
  return {};
}

// ---- automations

interface AutomationRow { id: string; workspace_id: string; text: string; rule: string; enabled: number; created_by: string | null }

const automationView = (a: AutomationRow) => ({ id: a.id, text: a.text, rule: JSON.parse(a.rule) as Rule, enabled: a.enabled === 1, created_by: a.created_by });

function listAutomations({ db, person, params }: Context) {
  const s = reader(db, person.id, params.project!);
  const rows = db.prepare("SELECT * FROM task_automations WHERE workspace_id = ? ORDER BY created_at").all(s.workspace.id) as AutomationRow[];
  return { body: { automations: rows.map(automationView) } };
}

function ruleText(input: Record<string, unknown>): string {
  const text = typeof input.text === "string" ? input.text.trim() : "";
  if (text === "" || text.length > 500) throw badRequest("The rule has 1 to 500 characters.");
  return text;
}

function workspaceNames(db: Db, workspaceId: string) {
  const ids = workspacePeople(db, workspaceId);
  return {
    stages: stagesOf(db, workspaceId).map((st) => ({ id: st.id, name: st.name })),
    labels: db.prepare("SELECT id, name FROM task_labels WHERE workspace_id = ?").all(workspaceId) as { id: string; name: string }[],
    people: db.prepare("SELECT id, name FROM people WHERE id IN (SELECT value FROM json_each(?))").all(JSON.stringify(ids)) as { id: string; name: string }[],
  };
}

function readWords({ db, person, params, body }: Context) {
  const s = managing(db, person.id, params.project!);
  const rule = readRule(ruleText(object(body)), workspaceNames(db, s.workspace.id));
  if (!rule) throw badRequest("That rule could not be read. Try different words.");
  return { body: { rule } };
}

function addAutomation({ db, person, params, body, now }: Context) {
  const s = managing(db, person.id, params.project!);
  const input = object(body);
  const text = ruleText(input);
  // The stored rule is the service's own reading of the words, never the client's copy.
  const rule = readRule(text, workspaceNames(db, s.workspace.id));
  if (!rule) throw badRequest("That rule could not be read. Try different words.");
  const id = randomUUID();
  db.prepare("INSERT INTO task_automations (id, workspace_id, text, rule, enabled, created_by, created_at) VALUES (?, ?, ?, ?, 1, ?, ?)")
    .run(id, s.workspace.id, text, JSON.stringify(rule), person.id, new Date(now()).toISOString());
  return { status: 201, body: { automation: automationView(db.prepare("SELECT * FROM task_automations WHERE id = ?").get(id) as AutomationRow) } };
}

function automationFor(db: Db, personId: string, id: string | undefined, refusal: string) {
  const { row, standing: s } = owned<AutomationRow>(db, personId, "task_automations", id, "We couldn't find that automation.");
  if (s.workspace.read_only || (row.created_by !== personId && s.role !== "owner")) throw forbidden(refusal);
  return row;
}

function switchAutomation({ db, person, params, body }: Context) {
  const row = automationFor(db, person.id, params.automation, "Only whoever made it, or an owner, can change it.");
  const enabled = flag(object(body), "enabled");
  db.prepare("UPDATE task_automations SET enabled = ? WHERE id = ?").run(enabled ? 1 : 0, row.id);
  return { body: { automation: automationView({ ...row, enabled: enabled ? 1 : 0 }) } };
}

function deleteAutomation({ db, person, params }: Context) {
  const row = automationFor(db, person.id, params.automation, "Only whoever made it, or an owner, can remove it.");
  db.prepare("DELETE FROM task_automations WHERE id = ?").run(row.id);
  return {};
}

export function taskSettingsRoutes(runtime: TaskRuntime): Route[] {
  return [
    { method: "PUT", path: "/projects/:project/task-settings", handler: putSettings },
    { method: "POST", path: "/projects/:project/stages", handler: (ctx) => addStage(runtime, ctx) },
    { method: "POST", path: "/projects/:project/stages/order", handler: (ctx) => orderStages(runtime, ctx) },
    { method: "PATCH", path: "/stages/:stage", handler: (ctx) => renameStage(runtime, ctx) },
    { method: "DELETE", path: "/stages/:stage", handler: (ctx) => removeStage(runtime, ctx) },
    { method: "POST", path: "/projects/:project/fields", handler: (ctx) => addField(runtime, ctx) },
    { method: "PATCH", path: "/fields/:field", handler: (ctx) => changeField(runtime, ctx) },
    { method: "DELETE", path: "/fields/:field", handler: (ctx) => deleteField(runtime, ctx) },
    { method: "POST", path: "/projects/:project/labels", handler: (ctx) => addLabel(runtime, ctx) },
    { method: "PATCH", path: "/labels/:label", handler: (ctx) => changeLabel(runtime, ctx) },
    { method: "DELETE", path: "/labels/:label", handler: (ctx) => deleteLabel(runtime, ctx) },
    { method: "PATCH", path: "/recurring/:recurring", handler: switchRecurring },
    { method: "DELETE", path: "/recurring/:recurring", handler: deleteRecurring },
    { method: "GET", path: "/projects/:project/automations", handler: listAutomations },
    { method: "POST", path: "/projects/:project/automations/read", handler: readWords },
    { method: "POST", path: "/projects/:project/automations", handler: addAutomation },
    { method: "PATCH", path: "/automations/:automation", handler: switchAutomation },
    { method: "DELETE", path: "/automations/:automation", handler: deleteAutomation },
  ];
}
