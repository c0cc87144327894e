// Task import: a preview of what a table would make, then the import itself,
// all in one transaction, into the workspace's Main area.
import { randomUUID } from "node:crypto";
import { hasMainAccess, workspaceFor, type Standing } from "../access.js";
import type { Db } from "../db.js";
import { badRequest, forbidden } from "../errors.js";
import type { Context, Route } from "../router.js";
import { workspacePeople } from "../realtime/audience.js";
import { parseTable, planImport, previewOf, readMapping, suggestMapping, type Workspace } from "../tasks/importTable.js";
import { canSeeIn, refuseChange, spaceRow, stagesOf } from "../tasks/model.js";
import type { TaskRuntime } from "../tasks/runtime.js";
import { recordActivity } from "./taskDetail.js";
import { flag, object } from "./input.js";

// The client refuses tables over 6 MB; this leaves room for JSON escapes.
const CSV_LIMIT = 6_291_456;

function importer(db: Db, personId: string, ref: string): Standing {
  const s = workspaceFor(db, personId, ref);
  if (!hasMainAccess(s)) throw forbidden("Only people with the Main area can import tasks.");
  refuseChange(s, null);
  return s;
}

function workspaceOf(db: Db, s: Standing): Workspace {
  const workspaceId = s.workspace.id;
  const ids = workspacePeople(db, workspaceId);
  const people = db.prepare("SELECT id, name, email FROM people WHERE id IN (SELECT value FROM json_each(?))")
    .all(JSON.stringify(ids)) as { id: string; name: string; email: string }[];
  // Only titles the importer may see: the count must not tell of tasks in a Space kept from them.
  const titles = (db.prepare("SELECT title, space_id FROM tasks WHERE workspace_id = ?").all(workspaceId) as { title: string; space_id: string | null }[])
    .filter((t) => canSeeIn(s, spaceRow(db, t.space_id)));
  return {
    stages: stagesOf(db, workspaceId).map((st) => ({ id: st.id, name: st.name, done: st.done === 1 })),
    labels: db.prepare("SELECT id, name FROM task_labels WHERE workspace_id = ? ORDER BY position").all(workspaceId) as { id: string; name: string }[],
    people,
    titles: new Set(titles.map((t) => t.title.trim().toLowerCase())),
  };
}

function tableOf(input: Record<string, unknown>) {
  if (typeof input.csv !== "string") throw badRequest("csv is the table's text.");
  if (Buffer.byteLength(input.csv) > CSV_LIMIT) throw badRequest("That file is over 6 MB.");
  const table = parseTable(input.csv);
  const mapping = input.mapping === undefined || input.mapping === null ? suggestMapping(table.headers) : readMapping(input.mapping, table.headers);
  return { table, mapping };
}

function preview({ db, person, params, body }: Context) {
  const s = importer(db, person.id, params.project!);
  const { table, mapping } = tableOf(object(body));
  return { body: previewOf(planImport(table, mapping, workspaceOf(db, s))) };
}

async function run(runtime: TaskRuntime, { db, person, params, body }: Context) {
  const s = importer(db, person.id, params.project!);
  const input = object(body);
  const { table, mapping } = tableOf(input);
  if (mapping.title === null) throw badRequest("Match a column to Title first.");
  const createStages = flag(input, "create_stages");
  const createLabels = flag(input, "create_labels");
  const w = s.workspace;
  const now = new Date(runtime.now()).toISOString();
  const result = db.transaction(() => {
    const ws = workspaceOf(db, s);
    const plan = planImport(table, mapping, ws);
    const stageIds = new Map(ws.stages.map((st) => [st.name.trim().toLowerCase(), st]));
    let stagesCreated = 0;
    if (createStages && plan.missing_stages.length > 0) {
      // New stages go before the done stage, which stays last.
      const done = ws.stages.filter((st) => st.done);
      const firstDone = done.length > 0 ? (db.prepare("SELECT position FROM stages WHERE id = ?").get(done[0]!.id) as { position: number }).position : null;
      let position = firstDone ?? (db.prepare("SELECT COALESCE(MAX(position), 0) + 1 AS p FROM stages WHERE workspace_id = ?").get(w.id) as { p: number }).p;
      if (firstDone !== null) {
        db.prepare("UPDATE stages SET position = position + ? WHERE workspace_id = ? AND position >= ?").run(plan.missing_stages.length, w.id, firstDone);
      }
      for (const name of plan.missing_stages) {
        const id = randomUUID();
        db.prepare("INSERT INTO stages (id, workspace_id, name, position, done) VALUES (?, ?, ?, ?, 0)").run(id, w.id, name, position++);
        stageIds.set(name.trim().toLowerCase(), { id, name, done: false });
        stagesCreated++;
      }
    }
    const labelIds = new Map(ws.labels.map((l) => [l.name.trim().toLowerCase(), l.id]));
    let labelsCreated = 0;
    if (createLabels) {
      let position = ws.labels.length;
      for (const name of plan.new_labels) {
        const id = randomUUID();
        db.prepare("INSERT INTO task_labels (id, workspace_id, name, color, position) VALUES (?, ?, ?, 'grey', ?)").run(id, w.id, name, position++);
        labelIds.set(name.trim().toLowerCase(), id);
        labelsCreated++;
      }
    }
    const first = ws.stages[0]!;
    const doneStage = ws.stages.find((st) => st.done) ?? null;
    let number = (db.prepare("SELECT COALESCE(MAX(number), 0) AS n FROM tasks WHERE workspace_id = ?").get(w.id) as { n: number }).n;
    const lastPosition = new Map<string, number>();
    const positionIn = (stageId: string) => {
      const p = (lastPosition.get(stageId)
        ?? (db.prepare("SELECT COALESCE(MAX(position), 0) AS p FROM tasks WHERE stage_id = ?").get(stageId) as { p: number }).p) + 1;
      lastPosition.set(stageId, p);
      return p;
    };
    const insert = db.prepare(`INSERT INTO tasks (id, workspace_id, space_id, number, title, notes, stage_id, position, assignee_id,
        priority, due_at, start_at, labels, created_by, created_at, updated_at, completed_at)
        VALUES (?, ?, NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`);
    for (const t of plan.tasks) {
      let stage = (t.stage && stageIds.get(t.stage.trim().toLowerCase())) || first;
      // A task finished in the other tool is finished here too.
      if (t.completed !== null && !stage.done && doneStage) stage = doneStage;
      const completed = stage.done ? (t.completed === null || t.completed === "now" ? now : t.completed) : null;
      const labels = [...new Set(t.labels.map((l) => labelIds.get(l.trim().toLowerCase())).filter((id): id is string => id !== undefined))];
      const id = randomUUID();
      insert.run(id, w.id, ++number, t.title, t.notes, stage.id, positionIn(stage.id), t.assignee ? plan.person(t.assignee)?.id ?? null : null,
        t.priority, t.due_at, t.start_at, JSON.stringify(labels), person.id, now, now, completed);
      recordActivity(db, id, "created", person.id, now, { imported: true });
    }
    return { created: plan.tasks.length, stages_created: stagesCreated, labels_created: labelsCreated };
  })();
  if (result.stages_created > 0) runtime.hub.toWorkspace(w.id, { type: "stages.changed", project_id: w.id });
  runtime.hub.toWorkspace(w.id, { type: "tasks.reload", project_id: w.id });
  return { status: 201, body: result };
}

export function taskImportRoutes(runtime: TaskRuntime): Route[] {
  return [
    { method: "POST", path: "/projects/:project/import/preview", handler: preview },
    { method: "POST", path: "/projects/:project/import", handler: (ctx) => run(runtime, ctx) },
  ];
}
