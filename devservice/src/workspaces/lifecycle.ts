// Making a workspace, and how long a deleted one can be brought back.
import { randomBytes, randomUUID } from "node:crypto";
import type { Db } from "../db.js";

/** A deleted workspace can be restored for 30 days. */
export const DELETED_KEPT_MS = 30 * 24 * 3_600_000;
export const WORKSPACE_COLOURS = ["marmalade", "mint", "vor", "neutral"] as const;
export const SPACE_COLOURS = WORKSPACE_COLOURS;

function freeShortId(db: Db): string {
  for (;;) {
    const id = randomBytes(4).toString("hex");
    if (!db.prepare("SELECT 1 FROM workspaces WHERE short_id = ?").get(id)) return id;
  }
}

export interface NewWorkspace {
  name: string;
  mainSpaceName: string;
  initials: string | null;
  color: string;
  visibility: "private" | "public";
  discoverable: boolean;
  description: string;
  ownerId: string;
}

/** A free workspace with its owner, its team chat and the usual stages; answers its id. */
export function createWorkspace(db: Db, w: NewWorkspace): string {
  const id = randomUUID();
  const now = new Date().toISOString();
  db.prepare(`INSERT INTO workspaces (id, short_id, name, color, visibility, plan, main_space_name, discoverable,
      description, task_settings, initials, created_at) VALUES (?, ?, ?, ?, ?, 'free', ?, ?, ?, ?, ?, ?)`)
    .run(id, freeShortId(db), w.name, w.color, w.visibility, w.mainSpaceName === "Main" ? null : w.mainSpaceName,
      w.discoverable ? 1 : 0, w.description,
      JSON.stringify({ run_as: "own", swimlane_by: "person", area_label: "", area_example: "" }), w.initials, now);
  db.prepare("INSERT INTO memberships (workspace_id, person_id, role, joined_at) VALUES (?, ?, 'owner', ?)").run(id, w.ownerId, now);
  db.prepare("INSERT INTO conversations (id, workspace_id, space_id, kind, name, created_at) VALUES (?, ?, NULL, 'project', NULL, ?)")
    .run(randomUUID(), id, now);
  ["To do", "Doing", "Done"].forEach((name, i) => {
    db.prepare("INSERT INTO stages (id, workspace_id, name, position, done) VALUES (?, ?, ?, ?, ?)")
      .run(randomUUID(), id, name, i, name === "Done" ? 1 : 0);
  });
  return id;
}

const LABEL_COLOURS = ["marmalade", "mint", "vor", "blueberry", "grey"] as const;

/** Adds labels after the workspace's own, taking the label colours in turn. */
export function addLabels(db: Db, workspaceId: string, names: readonly string[]): void {
  let position = (db.prepare("SELECT COUNT(*) AS n FROM task_labels WHERE workspace_id = ?").get(workspaceId) as { n: number }).n;
  for (const name of names) {
    db.prepare("INSERT INTO task_labels (id, workspace_id, name, color, position) VALUES (?, ?, ?, ?, ?)")
      .run(randomUUID(), workspaceId, name, LABEL_COLOURS[position % LABEL_COLOURS.length], position);
    position++;
  }
}

/** Adds tasks at the end of the workspace's first stage. */
export function addTasks(db: Db, workspaceId: string, spaceId: string | null, titles: readonly string[], by: string): void {
  const stage = db.prepare("SELECT id FROM stages WHERE workspace_id = ? ORDER BY position LIMIT 1").get(workspaceId) as { id: string } | undefined;
  if (!stage) return;
  let number = (db.prepare("SELECT COALESCE(MAX(number), 0) AS n FROM tasks WHERE workspace_id = ?").get(workspaceId) as { n: number }).n;
  const now = new Date().toISOString();
  for (const title of titles) {
    db.prepare(`INSERT INTO tasks (id, workspace_id, space_id, number, title, stage_id, created_by, created_at)
        VALUES (?, ?, ?, ?, ?, ?, ?, ?)`).run(randomUUID(), workspaceId, spaceId, ++number, title, stage.id, by, now);
  }
}
