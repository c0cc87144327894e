// Files on a task and on its comments. A file joins a task only from the
// task's own Space (or the Main area for the Main area's tasks), so everyone
// who sees the task may see its files; each reader still gets only the files
// Files lets them open, with fresh links.
import { isUuid } from "../chat/input.js";
import type { Db } from "../db.js";
import { badRequest, notFound } from "../errors.js";
import { AccessIndex } from "../files/access.js";
import { fileItem, libraryEntry, type AttachmentRow, type Entry } from "../files/library.js";
import { iso, type FilesRuntime } from "../files/runtime.js";
import type { Context, Route } from "../router.js";
import { taskFor, taskForChange, type TaskAccess } from "../tasks/model.js";
import { heldAnswer, type TaskRuntime } from "../tasks/runtime.js";
import { recordActivity } from "./taskDetail.js";
import { object } from "./input.js";

export const MAX_COMMENT_FILES = 10;
const NO_FILE = "We couldn't find that file.";

type Row = AttachmentRow & { uploader: string };

function entries(rt: FilesRuntime, index: AccessIndex, rows: Row[]): Entry["file"][] {
  const out: Entry["file"][] = [];
  for (const a of rows) {
    const level = index.level(fileItem(a));
    if (level !== null) out.push(libraryEntry(rt, index, a, a.uploader, level).file);
  }
  return out;
}

/** The files of comments, by comment id, as this reader may see them. */
export function commentFiles(db: Db, rt: FilesRuntime, access: TaskAccess, personId: string, commentIds: string[]): Map<string, Entry["file"][]> {
  const byComment = new Map<string, Entry["file"][]>();
  if (commentIds.length === 0) return byComment;
  const index = new AccessIndex(db, access.standing, personId);
  const rows = db.prepare(`SELECT a.*, p.name AS uploader, cf.comment_id FROM task_comment_files cf
      JOIN attachments a ON a.id = cf.attachment_id JOIN people p ON p.id = a.uploader_id
      WHERE cf.comment_id IN (${commentIds.map(() => "?").join(", ")}) AND a.state = 'ready' ORDER BY cf.position`)
    .all(...commentIds) as (Row & { comment_id: string })[];
  for (const id of commentIds) byComment.set(id, entries(rt, index, rows.filter((r) => r.comment_id === id)));
  return byComment;
}

/**
 * A history entry of an attached file as this reader sees it: the name only
 * for those Files lets open it (a restricted file's name stays with them).
 */
export function fileEventReader(db: Db, access: TaskAccess, personId: string): (detail: Record<string, unknown>) => Record<string, unknown> {
  let index: AccessIndex | null = null;
  return ({ attachment_id: id, ...detail }) => {
    if (typeof id !== "string") return detail;
    const a = db.prepare("SELECT * FROM attachments WHERE id = ?").get(id) as AttachmentRow | undefined;
    index ??= new AccessIndex(db, access.standing, personId);
    if (a && index.level(fileItem(a)) !== null) return detail;
    const { name: _name, ...rest } = detail;
    return rest;
  };
}

/** Ready files of the task's own place that the person may open, checked before anything is stored. */
export function attachable(db: Db, access: TaskAccess, personId: string, ids: unknown, max: number): AttachmentRow[] {
  if (ids === undefined || ids === null) return [];
  if (!Array.isArray(ids) || ids.some((v) => !isUuid(v))) throw badRequest("attachment_ids lists file ids.");
  const unique = [...new Set((ids as string[]).map((v) => v.toLowerCase()))];
  if (unique.length > max) throw badRequest(`Attach up to ${max} files to one comment.`);
  const index = new AccessIndex(db, access.standing, personId);
  return unique.map((id) => {
    const a = db.prepare("SELECT * FROM attachments WHERE id = ? AND workspace_id = ? AND state = 'ready'").get(id, access.task.workspace_id) as
      AttachmentRow | undefined;
    if (!a || index.level(fileItem(a)) === null) throw notFound(NO_FILE);
    if (a.space_id !== access.task.space_id) throw badRequest("A file on a task comes from the task's own Space.");
    return a;
  });
}

export function taskFileRoutes(runtime: TaskRuntime, rt: FilesRuntime): Route[] {
  function list({ db, person, params }: Context) {
    const access = taskFor(db, person.id, params.task!);
    const rows = db.prepare(`SELECT a.*, p.name AS uploader FROM task_files tf JOIN attachments a ON a.id = tf.attachment_id
        JOIN people p ON p.id = a.uploader_id WHERE tf.task_id = ? AND a.state = 'ready' ORDER BY tf.added_at, a.name`)
      .all(access.task.id) as Row[];
    return { body: { files: entries(rt, new AccessIndex(db, access.standing, person.id), rows) } };
  }

  async function attach({ db, person, params, body }: Context) {
    const access = taskForChange(db, person.id, params.task!);
    const id = object(body).attachment_id;
    if (typeof id !== "string" || !isUuid(id)) throw badRequest("attachment_id names a file.");
    const [a] = attachable(db, access, person.id, [id], 1);
    const now = iso(runtime.now());
    const added = db.prepare("INSERT OR IGNORE INTO task_files (task_id, attachment_id, added_by, added_at) VALUES (?, ?, ?, ?)")
      .run(access.task.id, a!.id, person.id, now);
    if (added.changes > 0) {
      recordActivity(db, access.task.id, "file_added", person.id, now, { name: a!.name, attachment_id: a!.id });
      runtime.events.changed(access.task);
    }
    await heldAnswer(runtime);
    return { status: added.changes > 0 ? 201 : 200, body: {} };
  }

  async function takeOff({ db, person, params }: Context) {
    const access = taskForChange(db, person.id, params.task!);
    const id = params.file!;
    const gone = isUuid(id) ? db.prepare("DELETE FROM task_files WHERE task_id = ? AND attachment_id = ?").run(access.task.id, id.toLowerCase()) : null;
    if (!gone || gone.changes === 0) throw notFound(NO_FILE);
    await heldAnswer(runtime);
    return {};
  }

  return [
    { method: "GET", path: "/tasks/:task/files", handler: list },
    { method: "POST", path: "/tasks/:task/files", handler: attach },
    { method: "DELETE", path: "/tasks/:task/files/:file", handler: takeOff },
  ];
}
