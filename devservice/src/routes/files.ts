// Workspace files: preparing an upload hands out resumable upload addresses on the
// storage host; finishing checks that storage holds the whole file.
import { randomUUID } from "node:crypto";
import { canWork, hasMainAccess, spaceFor, workspaceFor, type Standing } from "../access.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, forbidden, notFound } from "../errors.js";
import type { StorageHost } from "../storage/server.js";
import type { Context, Route } from "../router.js";
import { object, text } from "./input.js";

export const MAX_FILE_BYTES = 524_288_000;
const MAX_THUMB_BYTES = 10_485_760;

interface AttachmentRow {
  id: string; workspace_id: string; space_id: string | null; uploader_id: string; name: string; mime: string;
  bytes: number; width: number | null; height: number | null; duration_ms: number | null; thumb_bytes: number | null;
  upload_id: string; thumb_upload_id: string | null; state: "uploading" | "ready"; folder: string | null;
  modified_at: number | null; created_at: string; finished_at: string | null;
}

function count(input: Record<string, unknown>, name: string, min: number, max: number): number | null {
  const value = input[name];
  if (value === undefined || value === null) return null;
  if (typeof value !== "number" || !Number.isInteger(value) || value < min || value > max) {
    throw badRequest(`${name} is a whole number from ${min} to ${max}, or null.`);
  }
  return value;
}

export function fileKind(mime: string): string {
  if (mime.startsWith("image/")) return "photo";
  if (mime.startsWith("video/")) return "video";
  if (mime === "application/pdf" || mime.startsWith("text/") || mime.includes("document") || mime.includes("sheet")) return "document";
  return "file";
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

export function fileRoutes(storage: StorageHost, bucket: string): Route[] {
  function prepare({ db, person, params, query, body }: Context) {
    const s = workspaceFor(db, person.id, params.project!);
    const spaceId = uploadTarget(db, person.id, s, query.get("scope"));
    const input = object(body);
    const name = text(input, "name", 255);
    const mime = text(input, "mime", 255);
    const bytes = count(input, "bytes", 0, MAX_FILE_BYTES);
    if (bytes === null) throw badRequest(`bytes is a whole number from 0 to ${MAX_FILE_BYTES}.`);
    const width = count(input, "width", 1, 100_000);
    const height = count(input, "height", 1, 100_000);
    const duration = count(input, "duration_ms", 0, 86_400_000);
    const thumbBytes = count(input, "thumb_bytes", 1, MAX_THUMB_BYTES);
    const id = randomUUID();
    const file = storage.startSession(bucket, `workspaces/${s.workspace.id}/${id}`, mime, bytes);
    const thumb = thumbBytes === null ? null : storage.startSession(bucket, `workspaces/${s.workspace.id}/${id}.thumb.jpg`, "image/jpeg", thumbBytes);
    db.prepare(`INSERT INTO attachments (id, workspace_id, space_id, uploader_id, name, mime, bytes, width, height, duration_ms,
        thumb_bytes, upload_id, thumb_upload_id, state, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'uploading', ?)`)
      .run(id, s.workspace.id, spaceId, person.id, name, mime, bytes, width, height, duration, thumbBytes, file.session.id,
        thumb?.session.id ?? null, new Date().toISOString());
    return {
      status: 201,
      body: { attachment_id: id, upload_url: file.url, ...(thumb ? { thumb_upload_url: thumb.url } : {}) },
    };
  }

  function finish({ db, person, params, query }: Context) {
    const s = workspaceFor(db, person.id, params.project!);
    const a = db.prepare("SELECT * FROM attachments WHERE id = ? AND workspace_id = ?")
      .get(params.attachment!.toLowerCase(), s.workspace.id) as AttachmentRow | undefined;
    // Only the uploader knows an unfinished file exists.
    if (!a || (a.state === "uploading" && a.uploader_id !== person.id)) throw notFound("We couldn't find that file.");
    if (a.state === "ready") return { body: { attachment: attachmentView(a) } };
    const session = storage.sessions.get(a.upload_id);
    if (!session?.complete || session.stored !== a.bytes) {
      throw new ApiFailure(409, "upload_incomplete", "The file has not finished uploading. Try again.");
    }
    const folder = query.get("folder");
    if (folder !== null && (folder === "" || folder.length > 1024)) throw badRequest("folder names a folder.");
    const modifiedText = query.get("modified");
    const modified = modifiedText === null ? null : Number(modifiedText);
    if (modified !== null && (!/^\d{1,15}$/.test(modifiedText!) || !Number.isSafeInteger(modified))) {
      throw badRequest("modified is a time in milliseconds.");
    }
    db.prepare("UPDATE attachments SET state = 'ready', folder = ?, modified_at = ?, finished_at = ? WHERE id = ?")
      .run(folder, modified, new Date().toISOString(), a.id);
    const done = db.prepare("SELECT * FROM attachments WHERE id = ?").get(a.id) as AttachmentRow;
    return { body: { attachment: attachmentView(done) } };
  }

  return [
    { method: "POST", path: "/projects/:project/files/uploads", handler: prepare },
    { method: "POST", path: "/projects/:project/files/:attachment/finish", handler: finish },
  ];
}
