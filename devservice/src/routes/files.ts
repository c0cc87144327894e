// Workspace files: preparing an upload hands out resumable upload addresses on the
// storage host (whose bytes are kept on disk); finishing checks that storage holds
// the whole file. Then the list of Files, renames, moves, removal and text editing.
import { randomUUID } from "node:crypto";
import { readFileSync } from "node:fs";
import { canWork, hasMainAccess, spaceFor, workspaceFor, type Standing } from "../access.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, forbidden, notFound } from "../errors.js";
import { AccessIndex } from "../files/access.js";
import {
  canAddAt, fileItem, fileKind, folderViews, indexFor, libraryEntry, readListQuery, readScope, SHARED_CHAT_FILE, visibleEntries,
  type AttachmentRow,
} from "../files/library.js";
import { iso, workspaceObject, type FilesRuntime } from "../files/runtime.js";
import type { Context, Route } from "../router.js";
import { nameText, object, text } from "./input.js";

export const MAX_FILE_BYTES = 524_288_000;
const MAX_THUMB_BYTES = 10_485_760;
export const MAX_TEXT_BYTES = 2_097_152;
const NAME_MAX = 120;

export function count(input: Record<string, unknown>, name: string, min: number, max: number): number | null {
  const value = input[name];
  if (value === undefined || value === null) return null;
  if (typeof value !== "number" || !Number.isInteger(value) || value < min || value > max) {
    throw badRequest(`${name} is a whole number from ${min} to ${max}, or null.`);
  }
  return value;
}

/** Where a new file goes: the Main area (no scope, "main" or "all") or one Space, for someone who may add files there. */
function uploadTarget(db: Db, personId: string, s: Standing, scope: string | null): string | null {
  if (s.workspace.read_only) throw forbidden("This workspace is read-only.");
  if (scope === null || scope === "main" || scope === "all") {
    if (!hasMainAccess(s) || !canWork(s.role)) throw forbidden("You can't add files here.");
    return null;
  }
  const { space, standing } = spaceFor(db, personId, scope);
  if (space.workspace_id !== s.workspace.id) throw notFound("We couldn't find that Space.");
  const grant = standing.grants.get(space.id);
  const may = grant ? grant !== "viewer" : canWork(standing.role);
  if (!may || space.archived_at) throw forbidden("You can't add files to this Space.");
  return space.id;
}

export function attachmentView(a: AttachmentRow) {
  return {
    id: a.id, name: a.name, kind: fileKind(a.mime), mime: a.mime, size: a.bytes, width: a.width, height: a.height,
    duration_ms: a.duration_ms, space_id: a.space_id, folder: a.folder,
    modified_at: a.modified_at === null ? null : new Date(a.modified_at).toISOString(),
    uploaded_by: a.uploader_id, created_at: a.created_at, restricted: false, ready: a.state === "ready",
  };
}

const FILE_GONE = "We couldn't find that file.";

/** A ready file of the workspace that the person may see, with their level. */
export function fileFor(db: Db, index: AccessIndex, id: string) {
  const a = db.prepare("SELECT * FROM attachments WHERE id = ? AND workspace_id = ? AND state = 'ready'")
    .get(id.toLowerCase(), index.s.workspace.id) as AttachmentRow | undefined;
  const level = a ? index.level(fileItem(a)) : null;
  if (!a || level === null) throw notFound(FILE_GONE);
  return { a, level };
}

/** A file by id alone, for the routes that do not name the workspace. */
export function anyFileFor(db: Db, personId: string, id: string) {
  const row = db.prepare("SELECT workspace_id FROM attachments WHERE id = ?").get(id.toLowerCase()) as { workspace_id: string } | undefined;
  if (!row) throw notFound(FILE_GONE);
  let index: AccessIndex;
  try {
    index = indexFor(db, personId, row.workspace_id);
  } catch {
    throw notFound(FILE_GONE);
  }
  return { index, ...fileFor(db, index, id) };
}

/** A folder id the person may put things into, in the same place as `spaceId`. */
export function targetFolder(index: AccessIndex, value: unknown, spaceId: string | null): string | null {
  if (value === null || value === undefined || value === "top") return null;
  if (typeof value !== "string") throw badRequest("folder_id names a folder, or is null.");
  const folder = index.folders.get(value.toLowerCase());
  if (!folder) throw notFound("We couldn't find that folder.");
  const level = index.level({ kind: "folder", id: folder.id, space_id: folder.space_id, folder_id: folder.parent_id, creator_id: folder.creator_id });
  if (level === null) throw notFound("We couldn't find that folder.");
  if (level !== "edit") throw forbidden("You need Edit access to that folder.");
  if (folder.space_id !== spaceId) throw badRequest("That folder is in another Space.");
  return folder.id;
}

function isText(a: AttachmentRow): boolean {
  const type = a.mime.split(";")[0]!.trim().toLowerCase();
  const ext = a.name.includes(".") ? a.name.slice(a.name.lastIndexOf(".") + 1).toLowerCase() : "";
  return type.startsWith("text/") || ["application/json", "application/xml", "application/x-yaml", "application/javascript"].includes(type) ||
    ["txt", "md", "markdown", "csv", "tsv", "json", "xml", "yaml", "yml", "log", "html", "htm", "js", "ts", "tsx", "jsx", "py",
      "rs", "go", "java", "c", "h", "cpp", "css", "sql", "sh", "toml", "ini"].includes(ext);
}

/**
 * An announced upload: its fields checked, its storage sessions begun and its row written as
 * uploading. Files kept out of the library (`library` false) are the board's and the like.
 */
export function startAttachmentUpload(
  rt: FilesRuntime,
  db: Db,
  where: { workspaceId: string; spaceId: string | null; uploaderId: string; library: boolean },
  input: Record<string, unknown>,
): { attachment_id: string; upload_url: string; thumb_upload_url?: string } {
  const name = nameText(input, "name", 255);
  const mime = text(input, "mime", 255);
  const bytes = count(input, "bytes", 0, MAX_FILE_BYTES);
  if (bytes === null) throw badRequest(`bytes is a whole number from 0 to ${MAX_FILE_BYTES}.`);
  const width = count(input, "width", 1, 100_000);
  const height = count(input, "height", 1, 100_000);
  const duration = count(input, "duration_ms", 0, 86_400_000);
  const thumbBytes = count(input, "thumb_bytes", 1, MAX_THUMB_BYTES);
  const id = randomUUID();
  const objectName = workspaceObject(where.workspaceId, id);
  const file = rt.storage.startSession(rt.bucket, objectName, mime, bytes, true);
  const thumb = thumbBytes === null ? null : rt.storage.startSession(rt.bucket, objectName + ".thumb.jpg", "image/jpeg", thumbBytes, true);
  db.prepare(`INSERT INTO attachments (id, workspace_id, space_id, uploader_id, name, mime, bytes, width, height, duration_ms,
      thumb_bytes, upload_id, thumb_upload_id, state, created_at, library) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'uploading', ?, ?)`)
    .run(id, where.workspaceId, where.spaceId, where.uploaderId, name, mime, bytes, width, height, duration, thumbBytes, file.session.id,
      thumb?.session.id ?? null, iso(rt.clock.now()), where.library ? 1 : 0);
  return { attachment_id: id, upload_url: file.url, ...(thumb ? { thumb_upload_url: thumb.url } : {}) };
}

export function fileRoutes(rt: FilesRuntime): Route[] {
  const { storage, bucket } = rt;

  function prepare({ db, person, params, query, body }: Context) {
    const s = workspaceFor(db, person.id, params.project!);
    const spaceId = uploadTarget(db, person.id, s, query.get("scope"));
    return { status: 201, body: startAttachmentUpload(rt, db, { workspaceId: s.workspace.id, spaceId, uploaderId: person.id, library: true }, object(body)) };
  }

  function finish({ db, person, params, query }: Context) {
    const s = workspaceFor(db, person.id, params.project!);
    const a = db.prepare("SELECT * FROM attachments WHERE id = ? AND workspace_id = ?")
      .get(params.attachment!.toLowerCase(), s.workspace.id) as AttachmentRow | undefined;
    // Only the uploader knows an unfinished file exists.
    if (!a || (a.state === "uploading" && a.uploader_id !== person.id)) throw notFound(FILE_GONE);
    if (a.state === "ready") return { body: { attachment: attachmentView(a) } };
    const session = storage.sessions.get(a.upload_id);
    if (!session?.complete || session.stored !== a.bytes) {
      throw new ApiFailure(409, "upload_incomplete", "The file has not finished uploading. Try again.");
    }
    const folderText = query.get("folder");
    if (folderText !== null && (folderText === "" || folderText.length > 1024)) throw badRequest("folder names a folder.");
    const folder = folderText === null ? null : targetFolder(new AccessIndex(db, s, person.id), folderText, a.space_id);
    const modifiedText = query.get("modified");
    const modified = modifiedText === null ? null : Number(modifiedText);
    if (modified !== null && (!/^\d{1,15}$/.test(modifiedText!) || !Number.isSafeInteger(modified))) {
      throw badRequest("modified is a time in milliseconds.");
    }
    db.prepare("UPDATE attachments SET state = 'ready', folder = ?, modified_at = ?, finished_at = ? WHERE id = ?")
      .run(folder, modified, iso(rt.clock.now()), a.id);
    const done = db.prepare("SELECT * FROM attachments WHERE id = ?").get(a.id) as AttachmentRow;
    return { body: { attachment: attachmentView(done) } };
  }

  function list({ db, person, params, query }: Context) {
    const index = indexFor(db, person.id, params.project!);
    const q = readListQuery(db, person.id, index.s, query);
    const all = visibleEntries(db, rt, index, q);
    const page = all.slice(q.offset, q.offset + q.limit);
    return { body: { files: page, more: q.offset + page.length < all.length, can_edit: canAddAt(index, q.scope) } };
  }

  function entryOf(db: Db, index: AccessIndex, id: string) {
    const { a, level } = fileFor(db, index, id);
    const uploader = (db.prepare("SELECT name FROM people WHERE id = ?").get(a.uploader_id) as { name: string }).name;
    return libraryEntry(rt, index, a, uploader, level);
  }

  function rename({ db, person, params, body }: Context) {
    const index = indexFor(db, person.id, params.project!);
    const { a, level } = fileFor(db, index, params.file!);
    if (level !== "edit" || a.library !== 1) throw forbidden("You can't rename this file.");
    const name = nameText(object(body), "name", NAME_MAX).trim();
    if (name === "" || /[\\/]/.test(name)) throw badRequest("A file name has no slashes or control characters.");
    db.prepare("UPDATE attachments SET name = ?, renamed_at = ? WHERE id = ?").run(name, iso(rt.clock.now()), a.id);
    return { body: { file: entryOf(db, index, a.id) } };
  }

  function move({ db, person, params, body }: Context) {
    const index = indexFor(db, person.id, params.project!);
    const id = params.file!.toLowerCase();
    const input = object(body);
    if (!("folder_id" in input)) throw badRequest("folder_id names a folder, or is null for the top level.");
    const chat = db.prepare(`SELECT f.id, c.space_id FROM chat_files f JOIN conversations c ON c.id = f.conversation_id
        WHERE f.id = ? AND c.workspace_id = ? AND c.kind IN ('project', 'space') AND ${SHARED_CHAT_FILE}`).get(id, index.s.workspace.id) as
      { id: string; space_id: string | null } | undefined;
    if (chat) {
      // A chat's file stays in its chat; Files only keeps the folder it is shown in.
      if (index.baseLevel(chat.space_id) !== "edit") throw forbidden("You can't move this file.");
      const folder = targetFolder(index, input.folder_id, chat.space_id);
      db.prepare("INSERT INTO chat_file_folders (file_id, folder_id) VALUES (?, ?) ON CONFLICT (file_id) DO UPDATE SET folder_id = excluded.folder_id")
        .run(chat.id, folder);
      return {};
    }
    const { a, level } = fileFor(db, index, id);
    if (level !== "edit") throw forbidden("You can't move this file.");
    const folder = targetFolder(index, input.folder_id, a.space_id);
    db.prepare("UPDATE attachments SET folder = ? WHERE id = ?").run(folder, a.id);
    return {};
  }

  function remove({ db, person, params }: Context) {
    const index = indexFor(db, person.id, params.project!);
    const { a, level } = fileFor(db, index, params.file!);
    if (a.library !== 1 || !index.canRemove(fileItem(a), level)) {
      throw forbidden("Only whoever added a file, or an owner, can remove it.");
    }
    removeWorkspaceFile(db, rt, a);
    return {};
  }

  function readText(a: AttachmentRow): string {
    const file = rt.objects.path(bucket, workspaceObject(a.workspace_id, a.id));
    try {
      return readFileSync(file, "utf8");
    } catch {
      throw notFound("That file's contents are gone.");
    }
  }

  function textView(db: Db, index: AccessIndex, a: AttachmentRow, level: string) {
    const versions = db.prepare(`SELECT v.id, v.replaced_at, v.bytes, p.name AS replaced_by_name FROM file_versions v
        LEFT JOIN people p ON p.id = v.replaced_by WHERE v.file_id = ? ORDER BY v.replaced_at DESC, v.rowid DESC`).all(a.id);
    return { name: a.name, text: readText(a), can_edit: level === "edit" && a.library === 1 && !index.s.workspace.read_only, versions };
  }

  function textFile(db: Db, personId: string, id: string) {
    const found = anyFileFor(db, personId, id);
    if (!isText(found.a)) throw badRequest("That file is not a text file.");
    if (found.a.bytes > MAX_TEXT_BYTES) throw new ApiFailure(413, "too_large", "That file is too large to open as text.");
    return found;
  }

  /** Keeps what the file holds now as a version, then writes the new text. */
  function replaceText(db: Db, a: AttachmentRow, personId: string, next: Buffer) {
    const object = workspaceObject(a.workspace_id, a.id);
    const versionId = randomUUID();
    rt.objects.copy(bucket, object, `${object}.v/${versionId}`);
    rt.objects.put(bucket, object, next);
    const now = rt.clock.now();
    db.prepare("INSERT INTO file_versions (id, file_id, object, bytes, replaced_at, replaced_by) VALUES (?, ?, ?, ?, ?, ?)")
      .run(versionId, a.id, `${object}.v/${versionId}`, a.bytes, iso(now), personId);
    db.prepare("UPDATE attachments SET bytes = ?, modified_at = ? WHERE id = ?").run(next.length, now, a.id);
  }

  return [
    { method: "POST", path: "/projects/:project/files/uploads", handler: prepare },
    { method: "POST", path: "/projects/:project/files/:attachment/finish", handler: finish },
    { method: "GET", path: "/projects/:project/files", handler: list },
    { method: "PATCH", path: "/projects/:project/files/:file", handler: rename },
    { method: "POST", path: "/projects/:project/files/:file/folder", handler: move },
    { method: "DELETE", path: "/projects/:project/files/:file", handler: remove },
    {
      method: "GET", path: "/projects/:project/folders",
      handler: ({ db, person, params, query }) => {
        const index = indexFor(db, person.id, params.project!);
        return { body: { folders: folderViews(db, rt, index, readScope(db, person.id, index.s, query.get("scope"))) } };
      },
    },
    {
      method: "GET", path: "/files/:file/text",
      handler: ({ db, person, params }) => {
        const { index, a, level } = textFile(db, person.id, params.file!);
        return { body: textView(db, index, a, level) };
      },
    },
    {
      method: "PUT", path: "/files/:file/text",
      handler: ({ db, person, params, body }) => {
        const { index, a, level } = textFile(db, person.id, params.file!);
        if (textView(db, index, a, level).can_edit !== true) throw forbidden("You can't edit this file.");
        const value = object(body).text;
        if (typeof value !== "string") throw badRequest("text is the whole new text.");
        const next = Buffer.from(value, "utf8");
        if (next.length > MAX_TEXT_BYTES) throw new ApiFailure(413, "too_large", "That text is too large to save here.");
        replaceText(db, a, person.id, next);
        const fresh = fileFor(db, index, a.id);
        return { body: textView(db, index, fresh.a, fresh.level) };
      },
    },
    {
      method: "POST", path: "/files/:file/versions/:version/restore",
      handler: ({ db, person, params }) => {
        const { index, a, level } = textFile(db, person.id, params.file!);
        if (textView(db, index, a, level).can_edit !== true) throw forbidden("You can't edit this file.");
        const v = db.prepare("SELECT object FROM file_versions WHERE id = ? AND file_id = ?").get(params.version!.toLowerCase(), a.id) as
          { object: string } | undefined;
        if (!v) throw notFound("We couldn't find that version.");
        replaceText(db, a, person.id, readFileSync(rt.objects.path(bucket, v.object)));
        const fresh = fileFor(db, index, a.id);
        return { body: textView(db, index, fresh.a, fresh.level) };
      },
    },
  ];
}

/** Removes a file, what it was shared as, and its bytes. */
export function removeWorkspaceFile(db: Db, rt: FilesRuntime, a: AttachmentRow): void {
  db.transaction(() => {
    db.prepare("UPDATE share_links SET revoked_at = COALESCE(revoked_at, ?) WHERE kind = 'file' AND resource_id = ?").run(iso(rt.clock.now()), a.id);
    db.prepare("DELETE FROM item_grants WHERE kind = 'file' AND item_id = ?").run(a.id);
    db.prepare("DELETE FROM item_access WHERE kind = 'file' AND item_id = ?").run(a.id);
    db.prepare("DELETE FROM file_deliveries WHERE source = 'workspace' AND file_id = ?").run(a.id);
    db.prepare("DELETE FROM attachments WHERE id = ?").run(a.id);
  })();
  const object = workspaceObject(a.workspace_id, a.id);
  rt.objects.remove(bucket(rt), object);
  rt.objects.remove(bucket(rt), object + ".thumb.jpg");
}

const bucket = (rt: FilesRuntime) => rt.bucket;
