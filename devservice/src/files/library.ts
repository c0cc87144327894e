// The files of a workspace as Files lists them: uploads made in Files and files
// shared in the team and Space chats, each with the reader's rights and fresh links.
import { isInside, spaceFor, standing, workspaceFor, type Standing, type WorkspaceRow } from "../access.js";
import type { Db } from "../db.js";
import { badRequest, notFound } from "../errors.js";
import { AccessIndex, type FolderRow, type Item, type Level } from "./access.js";
import { UUID, workspaceObject, type FilesRuntime } from "./runtime.js";

export interface AttachmentRow {
  id: string; workspace_id: string; space_id: string | null; uploader_id: string; name: string; mime: string;
  bytes: number; width: number | null; height: number | null; duration_ms: number | null; thumb_bytes: number | null;
  upload_id: string; thumb_upload_id: string | null; state: "uploading" | "ready"; folder: string | null;
  modified_at: number | null; created_at: string; finished_at: string | null; library: number; renamed_at: string | null;
}

export type FileKind = "photo" | "video" | "voice" | "document" | "file";

const DOCUMENT_TYPES = /^(application\/(pdf|msword|rtf|json|xml|vnd\.(openxmlformats|oasis|ms-))|text\/)/;

export function fileKind(mime: string): FileKind {
  const type = mime.split(";")[0]!.trim().toLowerCase();
  if (type.startsWith("image/")) return "photo";
  if (type.startsWith("video/")) return "video";
  if (type.startsWith("audio/")) return "voice";
  if (DOCUMENT_TYPES.test(type)) return "document";
  return "file";
}

export function fileItem(a: Pick<AttachmentRow, "id" | "space_id" | "folder" | "uploader_id">): Item {
  return { kind: "file", id: a.id, space_id: a.space_id, folder_id: a.folder, creator_id: a.uploader_id };
}

/** Where a list points: the Main area, everything, or one Space. */
export type Scope = { kind: "all" } | { kind: "main" } | { kind: "space"; id: string };

export function readScope(db: Db, personId: string, s: Standing, value: string | null): Scope {
  if (value === null || value === "" || value === "all") return { kind: "all" };
  if (value === "main") return { kind: "main" };
  const { space } = spaceFor(db, personId, value);
  if (space.workspace_id !== s.workspace.id) throw notFound("We couldn't find that Space.");
  return { kind: "space", id: space.id };
}

export function inScope(scope: Scope, spaceId: string | null): boolean {
  if (scope.kind === "all") return true;
  if (scope.kind === "main") return spaceId === null;
  return spaceId === scope.id;
}

/** The Space new things go to for a scope (none outside a Space). */
export const scopeSpace = (scope: Scope): string | null => (scope.kind === "space" ? scope.id : null);

export interface Entry {
  file: {
    id: string; name: string; kind: FileKind; mime: string; bytes: number; width: number | null; height: number | null;
    duration_ms: number | null; peaks: number[] | null; url: string | null; thumb_url: string | null; restricted: boolean;
  };
  where: string;
  library: boolean;
  conversation_id: string | null;
  uploader: string;
  folder_id: string | null;
  space_id: string | null;
  created_at: string;
  modified_at: string;
  can_edit: boolean;
  can_remove: boolean;
  can_manage: boolean;
}

export function libraryEntry(rt: FilesRuntime, index: AccessIndex, a: AttachmentRow, uploader: string, level: Level): Entry {
  const item = fileItem(a);
  const object = workspaceObject(a.workspace_id, a.id);
  const restricted = index.restrictedAnywhere(item);
  return {
    file: {
      id: a.id, name: a.name, kind: fileKind(a.mime), mime: a.mime, bytes: a.bytes, width: a.width, height: a.height,
      duration_ms: a.duration_ms, peaks: null, url: rt.links.link(object),
      thumb_url: a.thumb_bytes !== null && rt.objects.size(rt.bucket, object + ".thumb.jpg") !== null ? rt.links.link(object + ".thumb.jpg") : null,
      restricted,
    },
    where: a.library === 1 ? "Files" : "board",
    library: a.library === 1,
    conversation_id: null,
    uploader,
    folder_id: a.folder,
    space_id: a.space_id,
    created_at: a.created_at,
    modified_at: a.modified_at === null ? a.created_at : new Date(a.modified_at).toISOString(),
    can_edit: level === "edit",
    can_remove: a.library === 1 && index.canRemove(item, level),
    can_manage: index.canManageItem(item, level),
  };
}

interface ChatFileJoin {
  id: string; conversation_id: string; uploader_id: string; kind: FileKind; name: string; mime: string; bytes: number;
  width: number | null; height: number | null; duration_ms: number | null; peaks: string | null; created_at: string;
  has_thumb: number; c_kind: "project" | "space"; c_space: string | null; c_name: string | null; uploader: string;
  folder_id: string | null;
}

/**
 * A chat's file counts as shared once its upload is whole and a message of that chat
 * that still stands carries it: a file still uploading, or one taken back before
 * sending, is nobody's to see yet.
 */
export const SHARED_CHAT_FILE = `f.ready = 1 AND EXISTS (SELECT 1 FROM messages m, json_each(m.attachments) j
    WHERE m.conversation_id = f.conversation_id AND m.deleted_at IS NULL AND j.value = f.id)`;

function chatEntries(db: Db, rt: FilesRuntime, index: AccessIndex): Entry[] {
  const rows = db.prepare(`SELECT f.id, f.conversation_id, f.uploader_id, f.kind, f.name, f.mime, f.bytes, f.width, f.height,
      f.duration_ms, f.peaks, f.created_at, f.thumb IS NOT NULL AS has_thumb, c.kind AS c_kind, c.space_id AS c_space,
      COALESCE(s.name, c.name) AS c_name, p.name AS uploader, cf.folder_id
    FROM chat_files f JOIN conversations c ON c.id = f.conversation_id JOIN people p ON p.id = f.uploader_id
    LEFT JOIN spaces s ON s.id = c.space_id LEFT JOIN chat_file_folders cf ON cf.file_id = f.id
    WHERE c.workspace_id = ? AND c.kind IN ('project', 'space') AND ${SHARED_CHAT_FILE}`).all(index.s.workspace.id) as ChatFileJoin[];
  const out: Entry[] = [];
  for (const f of rows) {
    const base = index.baseLevel(f.c_space);
    if (base === null) continue;
    const [view] = rt.chatLinks.views(db, [f.id]) as { url: string; thumb_url: string | null }[];
    out.push({
      file: {
        id: f.id, name: f.name, kind: f.kind, mime: f.mime, bytes: f.bytes, width: f.width, height: f.height, duration_ms: f.duration_ms,
        peaks: f.peaks ? (JSON.parse(f.peaks) as number[]) : null, url: view?.url ?? null, thumb_url: view?.thumb_url ?? null, restricted: false,
      },
      where: f.c_kind === "project" ? index.s.workspace.name : (f.c_name ?? "Space chat"),
      library: false,
      conversation_id: f.conversation_id,
      uploader: f.uploader,
      folder_id: f.folder_id,
      space_id: f.c_space,
      created_at: f.created_at,
      modified_at: f.created_at,
      can_edit: base === "edit",
      can_remove: false,
      can_manage: false,
    });
  }
  return out;
}

export interface ListQuery {
  scope: Scope;
  kinds: Set<FileKind> | null;
  q: string | null;
  /** A folder id, "top", or null for every folder. */
  folder: string | null;
  sort: "name" | "kind" | "size" | "created" | "modified";
  desc: boolean;
  offset: number;
  limit: number;
}

const KINDS = new Set<FileKind>(["photo", "video", "voice", "document", "file"]);
const SORTS = new Set(["name", "kind", "size", "created", "modified"]);
export const PAGE = 200;

export function readListQuery(db: Db, personId: string, s: Standing, query: URLSearchParams): ListQuery {
  const kindText = query.get("kind");
  let kinds: Set<FileKind> | null = null;
  if (kindText) {
    const parts = kindText.split(",");
    if (!parts.every((k) => KINDS.has(k as FileKind))) throw badRequest("kind is a list of photo, video, voice, document and file.");
    kinds = new Set(parts as FileKind[]);
  }
  const sort = query.get("sort") ?? "created";
  if (!SORTS.has(sort)) throw badRequest("sort is name, kind, size, created or modified.");
  const dir = query.get("dir") ?? (sort === "name" || sort === "kind" ? "asc" : "desc");
  if (dir !== "asc" && dir !== "desc") throw badRequest("dir is asc or desc.");
  const offsetText = query.get("offset") ?? "0";
  if (!/^\d{1,7}$/.test(offsetText)) throw badRequest("offset is a whole number.");
  const q = query.get("q")?.trim().toLowerCase() || null;
  return {
    scope: readScope(db, personId, s, query.get("scope")),
    kinds, q, folder: query.get("folder"), sort: sort as ListQuery["sort"], desc: dir === "desc", offset: Number(offsetText), limit: PAGE,
  };
}

const collator = new Intl.Collator("en", { numeric: true, sensitivity: "base" });

function compare(sort: ListQuery["sort"], a: Entry, b: Entry): number {
  const byName = collator.compare(a.file.name, b.file.name);
  let key = 0;
  if (sort === "size") key = a.file.bytes - b.file.bytes;
  else if (sort === "created") key = a.created_at < b.created_at ? -1 : a.created_at > b.created_at ? 1 : 0;
  else if (sort === "modified") key = a.modified_at < b.modified_at ? -1 : a.modified_at > b.modified_at ? 1 : 0;
  else if (sort === "kind") key = collator.compare(a.file.kind, b.file.kind);
  return key || byName || (a.file.id < b.file.id ? -1 : 1);
}

/** Every entry the person may see where the query points, sorted, before paging. */
export function visibleEntries(db: Db, rt: FilesRuntime, index: AccessIndex, q: Omit<ListQuery, "offset" | "limit">): Entry[] {
  const rows = db.prepare(`SELECT a.*, p.name AS uploader FROM attachments a JOIN people p ON p.id = a.uploader_id
      WHERE a.workspace_id = ? AND a.state = 'ready'`).all(index.s.workspace.id) as (AttachmentRow & { uploader: string })[];
  const everywhere = q.q !== null || q.kinds !== null || q.folder === null;
  const folder = q.folder === "top" ? null : q.folder;
  const entries: Entry[] = [];
  const keep = (e: Entry) =>
    inScope(q.scope, e.space_id) && (everywhere || e.folder_id === folder) &&
    (q.kinds === null || q.kinds.has(e.file.kind)) && (q.q === null || e.file.name.toLowerCase().includes(q.q));
  for (const a of rows) {
    if (!inScope(q.scope, a.space_id)) continue;
    const level = index.level(fileItem(a));
    if (level === null) continue;
    const e = libraryEntry(rt, index, a, a.uploader, level);
    if (keep(e)) entries.push(e);
  }
  for (const e of chatEntries(db, rt, index)) {
    if (e.folder_id !== null && !index.folders.has(e.folder_id)) e.folder_id = null;
    if (keep(e)) entries.push(e);
  }
  entries.sort((a, b) => compare(q.sort, a, b) * (q.desc ? -1 : 1));
  return entries;
}

/** Whether the person may add files where the list points (at its top level). */
export function canAddAt(index: AccessIndex, scope: Scope): boolean {
  return index.baseLevel(scopeSpace(scope)) === "edit";
}

export interface FolderView {
  id: string; name: string; parent_id: string | null; sub_project_id: string | null; items: number; bytes: number;
  created_at: string; modified_at: string; can_edit: boolean; can_remove: boolean; can_manage: boolean;
}

/** The folders of a scope the person may see, with what each holds of what they see. */
export function folderViews(db: Db, rt: FilesRuntime, index: AccessIndex, scope: Scope): FolderView[] {
  const visible = [...index.folders.values()].filter((f) => inScope(scope, f.space_id))
    .map((f) => ({ f, level: index.level({ kind: "folder", id: f.id, space_id: f.space_id, folder_id: f.parent_id, creator_id: f.creator_id }) }))
    .filter((x): x is { f: FolderRow; level: Level } => x.level !== null);
  const files = visibleEntries(db, rt, index, { scope, kinds: null, q: null, folder: null, sort: "name", desc: false });
  const counts = new Map<string, { items: number; bytes: number }>();
  const add = (id: string | null, bytes: number) => {
    if (id === null) return;
    const c = counts.get(id) ?? { items: 0, bytes: 0 };
    c.items += 1;
    c.bytes += bytes;
    counts.set(id, c);
  };
  for (const e of files) add(e.folder_id, e.file.bytes);
  for (const { f } of visible) add(f.parent_id, 0);
  return visible.map(({ f, level }) => {
    const item = { kind: "folder" as const, id: f.id, space_id: f.space_id, folder_id: f.parent_id, creator_id: f.creator_id };
    return {
      id: f.id, name: f.name, parent_id: f.parent_id, sub_project_id: f.space_id,
      items: counts.get(f.id)?.items ?? 0, bytes: counts.get(f.id)?.bytes ?? 0,
      created_at: f.created_at, modified_at: f.modified_at,
      can_edit: level === "edit", can_remove: index.canRemove(item, level), can_manage: index.canManageItem(item, level),
    };
  });
}

/** By a workspace reference, or by the workspace's own id (which a reference would read as its short id). */
export function standingFor(db: Db, personId: string, ref: string): Standing {
  if (UUID.test(ref)) {
    const workspace = db.prepare("SELECT * FROM workspaces WHERE id = ?").get(ref.toLowerCase()) as WorkspaceRow | undefined;
    const s = workspace ? standing(db, personId, workspace) : null;
    if (!s || !isInside(s)) throw notFound("We couldn't find that workspace.");
    return s;
  }
  return workspaceFor(db, personId, ref);
}

export function indexFor(db: Db, personId: string, ref: string): AccessIndex {
  return new AccessIndex(db, standingFor(db, personId, ref), personId);
}
