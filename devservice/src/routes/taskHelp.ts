// The task panel's helpers: a suggestion of who, when and priority, a break-down
// into steps, and templates to start new tasks from. The suggestions follow
// fixed rules here, so tests and demos see the same answer every time.
import { randomUUID } from "node:crypto";
import { canWork, liveWorkspace, standing, workspaceFor, type WorkspaceRow } from "../access.js";
import type { Db } from "../db.js";
import { badRequest, notFound } from "../errors.js";
import type { Context, Route } from "../router.js";
import { canSeeIn, refuseChange, scopeFor, spaceRow, stagesOf, taskForChange, taskRow, viewOf, type TaskRow } from "../tasks/model.js";
import { heldAnswer, type TaskRuntime } from "../tasks/runtime.js";
import { object } from "./input.js";
import { recordActivity } from "./taskDetail.js";
import { positionIn, update } from "./tasks.js";

const URGENT_WORDS = /\b(urgent|asap|broken|crash(es|ed)?|outage|down|security|blocker|today)\b/i;
const DAY_MS = 86_400_000;

/** People of the workspace who can take work: members who can work, not agents. */
function workers(db: Db, workspace: WorkspaceRow): { id: string; name: string }[] {
  return (db.prepare(`SELECT p.id, p.name, m.role FROM memberships m JOIN people p ON p.id = m.person_id
      LEFT JOIN chat_agents a ON a.person_id = p.id WHERE m.workspace_id = ? AND a.person_id IS NULL ORDER BY p.name, p.id`)
    .all(workspace.id) as { id: string; name: string; role: string }[])
    .filter((p) => canWork(p.role as never));
}

function suggest(runtime: TaskRuntime, { db, person, params }: Context) {
  const { task, standing: s } = taskForChange(db, person.id, params.task!);
  const why: string[] = [];
  let assignee: string | null = null;
  if (!task.assignee_id) {
    // The one with the fewest open tasks, who may see this task.
    const load = (id: string) => (db.prepare(`SELECT COUNT(*) AS n FROM tasks t JOIN stages st ON st.id = t.stage_id
        WHERE t.workspace_id = ? AND t.assignee_id = ? AND t.archived_at IS NULL AND st.done = 0`).get(task.workspace_id, id) as { n: number }).n;
    const space = spaceRow(db, task.space_id);
    const fit = workers(db, s.workspace).filter((p) => canSeeIn(standing(db, p.id, s.workspace), space))
      .map((p) => ({ ...p, n: load(p.id) })).sort((a, b) => a.n - b.n || a.name.localeCompare(b.name));
    if (fit[0]) {
      assignee = fit[0].id;
      why.push(`${fit[0].name.split(/\s+/)[0]} has the fewest open tasks (${fit[0].n})`);
    }
  }
  const urgent = URGENT_WORDS.test(task.title + " " + task.notes);
  const priority = urgent && task.priority !== "high" && task.priority !== "urgent" ? "high" : null;
  if (priority) why.push("the words say it cannot wait");
  let due: string | null = null;
  if (!task.due_at) {
    due = new Date(runtime.now() + (urgent ? 1 : 7) * DAY_MS).toISOString().slice(0, 10);
    why.push(urgent ? "urgent work is best done by tomorrow" : "a week is a fair time for work without a date");
  }
  const text = why.length ? why.join("; ") + "." : "It already has someone, a date and a fitting priority.";
  return { body: { assignee_id: assignee, due, priority, why: text[0]!.toUpperCase() + text.slice(1) } };
}

/** Steps from the notes' list lines, else from the title's parts, else three plain steps. */
export function breakdownSteps(title: string, notes: string): string[] {
  const listed = notes.split("\n").map((l) => /^\s*(?:[-*+]|\d+[.)])\s+(?:\[[ xX]\]\s+)?(.+)$/.exec(l)?.[1]?.trim()).filter((l): l is string => !!l);
  if (listed.length >= 2) return listed.slice(0, 12).map((l) => l.slice(0, 200));
  const parts = title.split(/\s*(?:,|;|\band then\b|\bthen\b|\band\b)\s*/i).map((p) => p.trim()).filter((p) => p.length > 1);
  if (parts.length >= 2) return parts.slice(0, 12).map((p) => (p[0]!.toUpperCase() + p.slice(1)).slice(0, 200));
  return [`Work out what "${title}" needs`, `Do the work for "${title}"`, `Check "${title}" is done and tell the team`].map((t) => t.slice(0, 200));
}

function breakDown({ db, person, params }: Context) {
  const { task } = taskForChange(db, person.id, params.task!);
  if (task.parent_id) throw badRequest("Subtasks cannot be broken down further.");
  return { body: { subtasks: breakdownSteps(task.title, task.notes).map((title) => ({ title, assignee_id: task.assignee_id })) } };
}

interface TemplateRow {
  id: string; workspace_id: string; space_id: string | null; name: string; title: string; notes: string; labels: string;
  priority: string; estimate_minutes: number | null; subtasks: string;
}

async function saveTemplate(runtime: TaskRuntime, { db, person, params, body }: Context) {
  const { task } = taskForChange(db, person.id, params.task!);
  if (task.parent_id) throw badRequest("Only a top-level task can be a template.");
  const raw = object(body).name;
  const name = typeof raw === "string" ? raw.trim() : "";
  if (!name || [...name].length > 80) throw badRequest("A template name has 1 to 80 characters.");
  const subtasks = (db.prepare("SELECT title, assignee_id FROM tasks WHERE parent_id = ? AND archived_at IS NULL ORDER BY number").all(task.id) as
    { title: string; assignee_id: string | null }[]);
  db.prepare(`INSERT INTO task_templates (id, workspace_id, space_id, name, title, notes, labels, priority, estimate_minutes, subtasks, created_by, created_at)
      VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`)
    .run(randomUUID(), task.workspace_id, task.space_id, name, task.title, task.notes, task.labels, task.priority ?? "normal",
      task.estimate_minutes, JSON.stringify(subtasks), person.id, new Date(runtime.now()).toISOString());
  await heldAnswer(runtime);
  return { status: 201, body: {} };
}

/** The templates of the scope's place: the Main area's, or one Space's ("all" lists every place the person sees). */
function templates({ db, person, params, query }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  const { scope, space } = scopeFor(db, s, query.get("scope"));
  const rows = (db.prepare("SELECT * FROM task_templates WHERE workspace_id = ? ORDER BY name COLLATE NOCASE, id").all(s.workspace.id) as TemplateRow[])
    .filter((t) => canSeeIn(s, spaceRow(db, t.space_id)))
    .filter((t) => scope === "all" || (scope === "main" ? t.space_id === null : t.space_id === space?.id));
  return { body: { templates: rows.map((t) => ({ id: t.id, name: t.name })) } };
}

function insertTask(db: Db, row: { workspace: string; space: string | null; title: string; parent: string | null; stage: string; by: string; now: string }) {
  const id = randomUUID();
  const number = (db.prepare("SELECT COALESCE(MAX(number), 0) + 1 AS n FROM tasks WHERE workspace_id = ?").get(row.workspace) as { n: number }).n;
  db.prepare(`INSERT INTO tasks (id, workspace_id, space_id, number, title, stage_id, position, parent_id, created_by, created_at, updated_at, priority)
      VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'normal')`)
    .run(id, row.workspace, row.space, number, row.title, row.stage, positionIn(db, row.stage, null, null), row.parent, row.by, row.now, row.now);
  return id;
}

async function useTemplate(runtime: TaskRuntime, { db, person, params }: Context) {
  const id = params.template!.toLowerCase();
  const t = db.prepare("SELECT * FROM task_templates WHERE id = ?").get(id) as TemplateRow | undefined;
  const gone = () => notFound("We couldn't find that template.");
  // A deleted workspace's templates make nothing.
  const workspace = t ? liveWorkspace(db, t.workspace_id) : undefined;
  if (!t || !workspace) throw gone();
  const s = standing(db, person.id, workspace);
  const space = spaceRow(db, t.space_id);
  if (!canSeeIn(s, space)) throw gone();
  refuseChange(s, space);
  const stage = stagesOf(db, t.workspace_id)[0];
  if (!stage) throw badRequest("This workspace has no stages.");
  // Labels and people removed since the template was saved are left out.
  const labels = new Set((db.prepare("SELECT id FROM task_labels WHERE workspace_id = ?").all(t.workspace_id) as { id: string }[]).map((r) => r.id));
  const members = new Set((db.prepare("SELECT person_id FROM memberships WHERE workspace_id = ?").all(t.workspace_id) as { person_id: string }[]).map((r) => r.person_id));
  const now = new Date(runtime.now()).toISOString();
  const made: string[] = [];
  const taskId = db.transaction(() => {
    const taskId = insertTask(db, { workspace: t.workspace_id, space: t.space_id, title: t.title, parent: null, stage: stage.id, by: person.id, now });
    update(db, taskId, {
      notes: t.notes, priority: t.priority, estimate_minutes: t.estimate_minutes,
      labels: JSON.stringify((JSON.parse(t.labels) as string[]).filter((l) => labels.has(l))),
    }, now);
    recordActivity(db, taskId, "from_template", person.id, now, { name: t.name });
    for (const sub of JSON.parse(t.subtasks) as { title: string; assignee_id: string | null }[]) {
      const subId = insertTask(db, { workspace: t.workspace_id, space: t.space_id, title: sub.title, parent: taskId, stage: stage.id, by: person.id, now });
      if (sub.assignee_id && members.has(sub.assignee_id)) update(db, subId, { assignee_id: sub.assignee_id }, now);
      recordActivity(db, subId, "created", person.id, now);
      made.push(subId);
    }
    return taskId;
  })();
  for (const made1 of [taskId, ...made]) runtime.events.changed(taskRow(db, made1) as TaskRow);
  await heldAnswer(runtime);
  return { status: 201, body: { task: viewOf(db, taskRow(db, taskId)!) } };
}

export function taskHelpRoutes(runtime: TaskRuntime): Route[] {
  return [
    { method: "POST", path: "/tasks/:task/suggest", handler: (ctx) => suggest(runtime, ctx) },
    { method: "POST", path: "/tasks/:task/break-down", handler: breakDown },
    { method: "POST", path: "/tasks/:task/template", handler: (ctx) => saveTemplate(runtime, ctx) },
    { method: "GET", path: "/projects/:project/templates", handler: templates },
    { method: "POST", path: "/templates/:template/use", handler: (ctx) => useTemplate(runtime, ctx) },
  ];
}
