// Folders of Files: made in a workspace or Space, renamed, moved (never below
// themselves) and deleted, which moves everything in them up one level.
import { randomUUID } from "node:crypto";
import type { Db } from "../db.js";
import { badRequest, forbidden, notFound } from "../errors.js";
import { AccessIndex, folderItem, type FolderRow } from "../files/access.js";
import { indexFor, readScope, scopeSpace } from "../files/library.js";
import { iso, type FilesRuntime } from "../files/runtime.js";
import type { Context, Route } from "../router.js";
import { targetFolder } from "./files.js";
import { object, withoutControls } from "./input.js";

export const FOLDER_NAME_MAX = 60;

function folderName(value: unknown): string {
  if (typeof value !== "string") throw badRequest(`name is a folder name of 1 to ${FOLDER_NAME_MAX} characters.`);
  const name = withoutControls(value).trim();
  if (name === "" || name.length > FOLDER_NAME_MAX) {
    throw badRequest(`name is a folder name of 1 to ${FOLDER_NAME_MAX} characters.`);
  }
  return name;
}

/** A folder the person may change, with the index it was judged by. */
export function folderFor(db: Db, personId: string, id: string): { index: AccessIndex; folder: FolderRow } {
  const row = db.prepare("SELECT workspace_id FROM folders WHERE id = ?").get(id.toLowerCase()) as { workspace_id: string } | undefined;
  if (!row) throw notFound("We couldn't find that folder.");
  let index: AccessIndex;
  try {
    index = indexFor(db, personId, row.workspace_id);
  } catch {
    throw notFound("We couldn't find that folder.");
  }
  const folder = index.folders.get(id.toLowerCase())!;
  if (index.level(folderItem(folder)) === null) throw notFound("We couldn't find that folder.");
  return { index, folder };
}

function below(index: AccessIndex, id: string): Set<string> {
  const found = new Set([id]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const f of index.folders.values()) {
      if (f.parent_id !== null && found.has(f.parent_id) && !found.has(f.id)) {
        found.add(f.id);
        grew = true;
      }
    }
  }
  return found;
}

export function folderRoutes(rt: FilesRuntime): Route[] {
  function make({ db, person, params, body }: Context) {
    const index = indexFor(db, person.id, params.project!);
    const input = object(body);
    const name = folderName(input.name);
    const space = input.sub_project_id === null || input.sub_project_id === undefined
      ? null
      : scopeSpace(readScope(db, person.id, index.s, typeof input.sub_project_id === "string" ? input.sub_project_id : "-"));
    const parent = targetFolder(index, input.parent_id, space);
    if (parent === null && index.baseLevel(space) !== "edit") throw forbidden("You need Edit access here to make folders.");
    const id = randomUUID();
    const now = iso(rt.clock.now());
    db.prepare(`INSERT INTO folders (id, workspace_id, space_id, parent_id, name, creator_id, created_at, modified_at)
        VALUES (?, ?, ?, ?, ?, ?, ?, ?)`).run(id, index.s.workspace.id, space, parent, name, person.id, now, now);
    const folder = db.prepare("SELECT * FROM folders WHERE id = ?").get(id) as FolderRow;
    return {
      status: 201,
      body: {
        folder: {
          id, name, parent_id: parent, sub_project_id: space, items: 0, bytes: 0, created_at: now, modified_at: now,
          can_edit: true, can_remove: true, can_manage: new AccessIndex(db, index.s, person.id).canManageItem(folderItem(folder), "edit"),
        },
      },
    };
  }

  function change({ db, person, params, body }: Context) {
    const { index, folder } = folderFor(db, person.id, params.folder!);
    if (index.level(folderItem(folder)) !== "edit") throw forbidden("You need Edit access to this folder.");
    const input = object(body);
    const now = iso(rt.clock.now());
    if ("name" in input) {
      db.prepare("UPDATE folders SET name = ?, modified_at = ? WHERE id = ?").run(folderName(input.name), now, folder.id);
      return {};
    }
    if (!("parent_id" in input)) throw badRequest("Send a new name or a parent_id.");
    const parent = targetFolder(index, input.parent_id, folder.space_id);
    if (parent !== null && below(index, folder.id).has(parent)) throw badRequest("A folder cannot go inside itself.");
    if (parent === null && index.baseLevel(folder.space_id) !== "edit") throw forbidden("You need Edit access at the top level.");
    db.prepare("UPDATE folders SET parent_id = ?, modified_at = ? WHERE id = ?").run(parent, now, folder.id);
    return {};
  }

  function remove({ db, person, params }: Context) {
    const { index, folder } = folderFor(db, person.id, params.folder!);
    const item = folderItem(folder);
    if (!index.canRemove(item)) throw forbidden("Only whoever made a folder, or an owner, can delete it.");
    db.transaction(() => {
      db.prepare("UPDATE folders SET parent_id = ? WHERE parent_id = ?").run(folder.parent_id, folder.id);
      db.prepare("UPDATE attachments SET folder = ? WHERE folder = ?").run(folder.parent_id, folder.id);
      db.prepare("UPDATE chat_file_folders SET folder_id = ? WHERE folder_id = ?").run(folder.parent_id, folder.id);
      db.prepare("UPDATE share_links SET revoked_at = COALESCE(revoked_at, ?) WHERE kind = 'folder' AND resource_id = ?").run(iso(rt.clock.now()), folder.id);
      db.prepare("DELETE FROM item_grants WHERE kind = 'folder' AND item_id = ?").run(folder.id);
      db.prepare("DELETE FROM item_access WHERE kind = 'folder' AND item_id = ?").run(folder.id);
      db.prepare("DELETE FROM folders WHERE id = ?").run(folder.id);
    })();
    return {};
  }

  return [
    { method: "POST", path: "/projects/:project/folders", handler: make },
    { method: "PATCH", path: "/folders/:folder", handler: change },
    { method: "DELETE", path: "/folders/:folder", handler: remove },
  ];
}
