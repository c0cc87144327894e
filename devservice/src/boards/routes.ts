// The boards of a workspace as records: listed by scope, made, opened, renamed, moved
// between Spaces and deleted, and their saved versions looked at and put back.
import { randomUUID } from "node:crypto";
import * as Y from "yjs";
import { canManage, canSeeSpace, canWork, liveWorkspace, standing, workspaceFor, type SpaceRow, type Standing } from "../access.js";
import type { Db } from "../db.js";
import { badRequest, forbidden, notFound } from "../errors.js";
import type { Context, Route } from "../router.js";
import { object, withoutControls } from "../routes/input.js";
import { boardRights, type BoardRow } from "./access.js";
import { BOARD_CLOSE, type BoardSockets } from "./sockets.js";

export const BOARD_NAME_MAX = 60;

const record = (b: BoardRow) => ({ id: b.id, name: b.name, sub_project_id: b.space_id, created_by: b.created_by, updated_at: b.updated_at });

function boardName(value: unknown): string {
  const name = typeof value === "string" ? withoutControls(value).trim() : "";
  if (name === "" || name.length > BOARD_NAME_MAX) throw badRequest(`name is a board name of 1 to ${BOARD_NAME_MAX} characters.`);
  return name;
}

/** A board the person may see, with their rights on it and in its workspace; anyone else learns nothing. */
function boardFor(db: Db, personId: string, id: string) {
  const rights = boardRights(db, personId, id.toLowerCase());
  const workspace = rights && liveWorkspace(db, rights.board.workspace_id);
  if (!rights || !workspace) throw notFound("We couldn't find that board.");
  return { ...rights, s: standing(db, personId, workspace) };
}

const spaceRow = (db: Db, workspaceId: string, id: string) =>
  db.prepare("SELECT * FROM spaces WHERE id = ? AND workspace_id = ?").get(id.toLowerCase(), workspaceId) as SpaceRow | undefined;

/** Whether the person may put boards in this place (a Space, or the workspace itself for null). */
function mayWorkIn(s: Standing, space: SpaceRow | null): boolean {
  if (s.workspace.read_only) return false;
  if (space === null) return canWork(s.role);
  if (!canSeeSpace(s, space) || space.archived_at !== null) return false;
  const grant = s.grants.get(space.id);
  return grant ? grant !== "viewer" : canWork(s.role);
}

/** A Space of this workspace named in a body, or null for the workspace itself. */
function targetSpace(db: Db, s: Standing, value: unknown): SpaceRow | null {
  if (value === null || value === undefined) return null;
  const space = typeof value === "string" ? spaceRow(db, s.workspace.id, value) : undefined;
  if (!space || !canSeeSpace(s, space)) throw notFound("We couldn't find that Space.");
  return space;
}

export function boardRoutes(sockets: BoardSockets): Route[] {
  function list({ db, person, params, query }: Context) {
    const s = workspaceFor(db, person.id, params.project!);
    const asked = query.get("scope") ?? "all";
    const space = asked !== "main" && asked !== "all" ? spaceRow(db, s.workspace.id, asked) : undefined;
    // A Space of another workspace, or one out of sight, shows everything.
    const scope = asked === "main" ? "main" : space && canSeeSpace(s, space) ? space.id : "all";
    const rows = db.prepare("SELECT * FROM boards WHERE workspace_id = ? ORDER BY updated_at DESC, name").all(s.workspace.id) as BoardRow[];
    const spaces = new Map<string, SpaceRow | undefined>();
    const visible = rows.filter((b) => {
      if (b.space_id === null) return s.role !== null && (scope === "all" || scope === "main");
      if (!spaces.has(b.space_id)) spaces.set(b.space_id, spaceRow(db, s.workspace.id, b.space_id));
      const sp = spaces.get(b.space_id);
      return sp !== undefined && canSeeSpace(s, sp) && (scope === "all" || scope === b.space_id);
    });
    return { body: { boards: visible.map(record) } };
  }

  function make({ db, person, params, body }: Context) {
    const s = workspaceFor(db, person.id, params.project!);
    const input = object(body);
    const name = boardName(input.name);
    const space = targetSpace(db, s, input.sub_project_id);
    if (!mayWorkIn(s, space)) throw forbidden("You can't make boards here.");
    const id = randomUUID();
    const now = new Date().toISOString();
    db.prepare("INSERT INTO boards (id, workspace_id, space_id, name, created_by, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)")
      .run(id, s.workspace.id, space?.id ?? null, name, person.id, now, now);
    return { status: 201, body: { board: record(db.prepare("SELECT * FROM boards WHERE id = ?").get(id) as BoardRow) } };
  }

  function rename({ db, person, params, body }: Context) {
    const { board, canWrite } = boardFor(db, person.id, params.board!);
    const name = boardName(object(body).name);
    if (!canWrite) throw forbidden("You can look at this board but not rename it.");
    db.prepare("UPDATE boards SET name = ?, updated_at = ? WHERE id = ?").run(name, new Date().toISOString(), board.id);
    return {};
  }

  function move({ db, person, params, body }: Context) {
    const { board, canWrite, s } = boardFor(db, person.id, params.board!);
    const space = targetSpace(db, s, object(body).sub_project_id);
    if (!canWrite || !canWork(s.role) || !mayWorkIn(s, space)) throw forbidden("You can't move this board there.");
    // Everything on the board comes with it: the files uploaded onto it (kept out of Files) move too.
    const refs = new Set<string>();
    sockets.change(board.id, (document) => {
      document.doc.getMap<Y.Map<unknown>>("objects").forEach((entry) => {
        const ref = entry instanceof Y.Map && (entry.get("t") === "file" || entry.get("t") === "media") ? entry.get("ref") : undefined;
        if (typeof ref === "string") refs.add(ref.toLowerCase());
      });
      return null;
    });
    const follow = db.prepare("UPDATE attachments SET space_id = ? WHERE id = ? AND workspace_id = ? AND library = 0 AND space_id IS ?");
    db.transaction(() => {
      db.prepare("UPDATE boards SET space_id = ? WHERE id = ?").run(space?.id ?? null, board.id);
      for (const ref of refs) follow.run(space?.id ?? null, ref, board.workspace_id, board.space_id);
    })();
    // Open sockets hold the rights of the old place: whoever lost sight of the board, or whose
    // right to change it changed, is cut off (and comes back with the new rights if any).
    for (const peer of sockets.list(board.id)) {
      if (peer.person_id === null) continue;
      const now = boardRights(db, peer.person_id, board.id);
      if (!now) sockets.close(board.id, peer.person_id, BOARD_CLOSE.noBoard);
      else if (!peer.projection && now.canWrite !== peer.can_write) sockets.close(board.id, peer.person_id, BOARD_CLOSE.restart);
    }
    return {};
  }

  function remove({ db, person, params }: Context) {
    const { board, s } = boardFor(db, person.id, params.board!);
    if (board.created_by !== person.id && !canManage(s.role)) throw forbidden("Only the board's maker or a workspace manager can delete it.");
    if (s.workspace.read_only) throw forbidden("This workspace is read-only.");
    db.prepare("DELETE FROM boards WHERE id = ?").run(board.id);
    sockets.close(board.id, null);
    return {};
  }

  function versions({ db, person, params }: Context) {
    const { board } = boardFor(db, person.id, params.board!);
    const rows = db.prepare("SELECT id, at, objects, note FROM board_versions WHERE board_id = ? ORDER BY at DESC, rowid DESC").all(board.id);
    return { body: { versions: rows } };
  }

  function versionOf(db: Db, boardId: string, id: string): Record<string, Record<string, unknown>> {
    const row = db.prepare("SELECT data FROM board_versions WHERE id = ? AND board_id = ?").get(id, boardId) as { data: string } | undefined;
    if (!row) throw notFound("We couldn't find that moment of the board.");
    return JSON.parse(row.data) as Record<string, Record<string, unknown>>;
  }

  function version({ db, person, params }: Context) {
    const { board } = boardFor(db, person.id, params.board!);
    const objects = versionOf(db, board.id, params.version!);
    return { body: { objects: Object.entries(objects).map(([id, o]) => ({ ...o, id })) } };
  }

  function restore({ db, person, params }: Context) {
    const { board, canWrite } = boardFor(db, person.id, params.board!);
    if (!canWrite) throw forbidden("You can look at this board but not change it.");
    const objects = versionOf(db, board.id, params.version!);
    sockets.change(board.id, (document) => {
      // The board as it is now stays in the history, so a restore can itself be undone.
      document.saveVersion(Date.now(), "Before an earlier version was put back", true);
      return document.serviceChange((doc) => {
        const map = doc.getMap<Y.Map<unknown>>("objects");
        for (const id of [...map.keys()]) map.delete(id);
        const at = Date.now();
        for (const [id, fields] of Object.entries(objects)) {
          const entry = new Y.Map<unknown>();
          for (const [k, v] of Object.entries(fields)) if (k !== "u" && k !== "by") entry.set(k, v);
          entry.set("u", at);
          entry.set("by", person.id);
          map.set(id, entry);
        }
      });
    });
    return {};
  }

  return [
    { method: "GET", path: "/projects/:project/boards", handler: list },
    { method: "POST", path: "/projects/:project/boards", handler: make },
    { method: "GET", path: "/boards/:board", handler: ({ db, person, params }) => ({ body: { board: record(boardFor(db, person.id, params.board!).board) } }) },
    { method: "PATCH", path: "/boards/:board", handler: rename },
    { method: "POST", path: "/boards/:board/scope", handler: move },
    { method: "DELETE", path: "/boards/:board", handler: remove },
    { method: "GET", path: "/boards/:board/versions", handler: versions },
    { method: "GET", path: "/boards/:board/versions/:version", handler: version },
    { method: "POST", path: "/boards/:board/versions/:version/restore", handler: restore },
  ];
}
