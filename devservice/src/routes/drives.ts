// Connected drives as the stand-in serves them: each connector holds what its
// drive account can see, and the workspace uses only what was picked or shared
// with it. Files are never copied; they open at the drive's own address.
import type { Db } from "../db.js";
import { ApiFailure, badRequest, forbidden, notFound } from "../errors.js";
import { canManage, workspaceFor, type Standing } from "../access.js";
import type { Context, Route } from "../router.js";
import { standingFor } from "../files/library.js";
import { object } from "./input.js";

interface ConnectorRow {
  id: string; workspace_id: string; kind: "google_drive" | "microsoft_files"; enabled: number; account: string | null;
  folder_name: string | null; folder_item_id: string | null; needs_folder: number; created_by: string | null; created_at: string;
}

interface DriveItemRow {
  connector_id: string; id: string; parent_id: string | null; name: string; kind: "folder" | "file"; type: string;
  size: number | null; added_at: string; modified_at: string; web_url: string; shared: number; link_shared: number; editable: number;
}

/** The address a Google folder is shared with so that the service can read it. */
export const DRIVE_ROBOT = "vorpin-drive@vorpin-dev.iam.gserviceaccount.com";
const FOLDER_LINK = /^https:\/\/drive\.google\.com\/drive\/(?:u\/\d+\/)?folders\/([A-Za-z0-9_-]{10,})(?:[/?#].*)?$/;

function connectorView(c: ConnectorRow) {
  return {
    id: c.id, kind: c.kind, enabled: c.enabled === 1, account: c.account,
    settings: c.folder_name === null ? {} : { folder: { name: c.folder_name } },
  };
}

function itemView(db: Db, i: DriveItemRow) {
  const count = i.kind === "folder"
    ? (db.prepare("SELECT COUNT(*) AS n FROM drive_items WHERE connector_id = ? AND parent_id = ?").get(i.connector_id, i.id) as { n: number }).n
    : null;
  const type = i.link_shared ? `${i.type}${i.editable ? " · can edit" : " · read only"}` : i.type;
  return {
    id: i.id, name: i.name, kind: i.kind, type, size: i.size, added_at: i.added_at, modified_at: i.modified_at,
    web_url: i.web_url, shared: i.link_shared === 1, count,
  };
}

export function driveRoutes(): Route[] {
  function connectorFor(db: Db, personId: string, id: string): { c: ConnectorRow; s: Standing } {
    const c = db.prepare("SELECT * FROM connectors WHERE id = ? AND enabled = 1 AND kind IN ('google_drive', 'microsoft_files')").get(id) as ConnectorRow | undefined;
    if (!c) throw notFound("We couldn't find that drive.");
    let s: Standing;
    try {
      s = standingFor(db, personId, c.workspace_id);
    } catch {
      throw notFound("We couldn't find that drive.");
    }
    // Drives belong to the Main area of a workspace.
    if (s.role === null) throw notFound("We couldn't find that drive.");
    return { c, s };
  }

  const mayChange = (s: Standing) => canManage(s.role) && !s.workspace.read_only;
  const owner = (s: Standing) => s.role === "owner" || s.role === "co-owner";

  function items({ db, person, params, query }: Context) {
    const { c, s } = connectorFor(db, person.id, params.connector!);
    const folder = query.get("folder");
    const base = { account: c.account, can_add: c.kind === "google_drive" && mayChange(s), can_share: c.kind === "google_drive" && mayChange(s),
      can_remove: c.kind === "google_drive" && owner(s), robot: c.kind === "google_drive" ? DRIVE_ROBOT : null };
    if (c.needs_folder) return { body: { ...base, items: [], needs_folder: true } };
    let rows: DriveItemRow[];
    if (folder) {
      // Inside a folder the workspace uses, everything below it shows.
      const at = db.prepare("SELECT * FROM drive_items WHERE connector_id = ? AND id = ?").get(c.id, folder) as DriveItemRow | undefined;
      if (!at || at.kind !== "folder" || !reachable(db, c.id, at)) throw notFound("We couldn't find that folder.");
      rows = db.prepare("SELECT * FROM drive_items WHERE connector_id = ? AND parent_id = ? ORDER BY kind DESC, name").all(c.id, folder) as DriveItemRow[];
    } else if (c.kind === "microsoft_files") {
      // The workspace sees inside the one folder chosen for it.
      rows = (c.folder_item_id === null
        ? db.prepare("SELECT * FROM drive_items WHERE connector_id = ? AND parent_id IS NULL ORDER BY kind DESC, name").all(c.id)
        : db.prepare("SELECT * FROM drive_items WHERE connector_id = ? AND parent_id = ? ORDER BY kind DESC, name").all(c.id, c.folder_item_id)) as DriveItemRow[];
    } else {
      rows = db.prepare("SELECT * FROM drive_items WHERE connector_id = ? AND shared = 1 ORDER BY kind DESC, name").all(c.id) as DriveItemRow[];
    }
    return { body: { ...base, items: rows.map((r) => itemView(db, r)), needs_folder: false } };
  }

  return [
    { method: "GET", path: "/connectors/:connector/items", handler: items },
    {
      method: "GET", path: "/connectors/:connector/picker",
      handler: ({ db, person, params }) => {
        const { c, s } = connectorFor(db, person.id, params.connector!);
        if (c.kind !== "google_drive" || !mayChange(s)) throw forbidden("Only owners, co-owners and admins add drive files.");
        return { body: { token: `dev-picker-${c.id}`, api_key: "dev-picker-key", app_id: "000000000000" } };
      },
    },
    {
      method: "POST", path: "/connectors/:connector/picked",
      handler: ({ db, person, params, body }) => {
        const { c, s } = connectorFor(db, person.id, params.connector!);
        if (c.kind !== "google_drive" || !mayChange(s)) throw forbidden("Only owners, co-owners and admins add drive files.");
        const ids = object(body).ids;
        if (!Array.isArray(ids) || ids.length > 500 || !ids.every((id) => typeof id === "string" && id.length <= 200)) {
          throw badRequest("ids is a list of picked file ids.");
        }
        const mark = db.prepare("UPDATE drive_items SET shared = 1 WHERE connector_id = ? AND id = ? AND shared = 0");
        let added = 0;
        for (const id of new Set(ids as string[])) added += mark.run(c.id, id).changes;
        return { body: { added } };
      },
    },
    {
      method: "DELETE", path: "/connectors/:connector/items/:item",
      handler: ({ db, person, params }) => {
        const { c, s } = connectorFor(db, person.id, params.connector!);
        if (!owner(s)) throw forbidden("Only the owner or a co-owner can stop using drive files.");
        const done = db.prepare("UPDATE drive_items SET shared = 0, link_shared = 0 WHERE connector_id = ? AND id = ? AND shared = 1").run(c.id, params.item!);
        if (done.changes === 0) throw notFound("That item is not shared with the workspace.");
        return {};
      },
    },
    {
      method: "POST", path: "/projects/:project/drive-folders",
      handler: ({ db, person, params, body }) => {
        const s = workspaceFor(db, person.id, params.project!);
        if (!mayChange(s)) throw forbidden("Only owners, co-owners and admins add shared folders.");
        const link = object(body).link;
        const m = typeof link === "string" ? FOLDER_LINK.exec(link.trim()) : null;
        if (!m) throw badRequest("That is not a link to a Google Drive folder.");
        const row = db.prepare(`SELECT i.* FROM drive_items i JOIN connectors c ON c.id = i.connector_id
            WHERE c.workspace_id = ? AND c.kind = 'google_drive' AND c.enabled = 1 AND i.id = ? AND i.kind = 'folder'`)
          .get(s.workspace.id, m[1]) as DriveItemRow | undefined;
        if (!row) throw new ApiFailure(404, "folder_not_shared", `Vorpin can't see that folder yet. Share it with ${DRIVE_ROBOT} first.`);
        const already = row.shared === 1 && row.link_shared === 1;
        db.prepare("UPDATE drive_items SET shared = 1, link_shared = 1 WHERE connector_id = ? AND id = ?").run(row.connector_id, row.id);
        return { body: { folder: { name: row.name, can_edit: row.editable === 1 }, already } };
      },
    },
  ];
}

/** Whether a folder lies inside what the workspace uses. */
function reachable(db: Db, connectorId: string, at: DriveItemRow): boolean {
  const c = db.prepare("SELECT kind, folder_item_id FROM connectors WHERE id = ?").get(connectorId) as { kind: string; folder_item_id: string | null };
  let node: DriveItemRow | undefined = at;
  for (let step = 0; node && step < 50; step++) {
    if (c.kind === "microsoft_files" ? c.folder_item_id === null || node.parent_id === c.folder_item_id : node.shared === 1) return true;
    node = node.parent_id === null ? undefined
      : (db.prepare("SELECT * FROM drive_items WHERE connector_id = ? AND id = ?").get(connectorId, node.parent_id) as DriveItemRow | undefined);
  }
  return false;
}

/** A test control: a connector of a workspace and what its drive holds. */
export function addDrive(db: Db, input: Record<string, unknown>): { connector: ReturnType<typeof connectorView> } {
  const workspace = db.prepare("SELECT id FROM workspaces WHERE id = ? OR short_id = ?").get(input.workspace, input.workspace) as { id: string } | undefined;
  if (!workspace) throw notFound("There is no such workspace.");
  const kind = input.kind === "microsoft_files" ? "microsoft_files" : "google_drive";
  const id = typeof input.id === "string" ? input.id : crypto.randomUUID();
  const now = new Date().toISOString();
  db.prepare(`INSERT INTO connectors (id, workspace_id, kind, enabled, account, folder_name, needs_folder, created_at)
      VALUES (?, ?, ?, ?, ?, ?, ?, ?)`)
    .run(id, workspace.id, kind, input.enabled === false ? 0 : 1, typeof input.account === "string" ? input.account : null,
      typeof input.folder_name === "string" ? input.folder_name : null, input.needs_folder === true ? 1 : 0, now);
  const add = db.prepare(`INSERT INTO drive_items (connector_id, id, parent_id, name, kind, type, size, added_at, modified_at, web_url, shared, link_shared, editable)
      VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`);
  for (const raw of Array.isArray(input.items) ? (input.items as Record<string, unknown>[]) : []) {
    const itemId = String(raw.id);
    const itemKind = raw.kind === "folder" ? "folder" : "file";
    add.run(id, itemId, typeof raw.parent_id === "string" ? raw.parent_id : null, String(raw.name), itemKind,
      typeof raw.type === "string" ? raw.type : itemKind === "folder" ? "Folder" : "File", typeof raw.size === "number" ? raw.size : null,
      typeof raw.added_at === "string" ? raw.added_at : now, typeof raw.modified_at === "string" ? raw.modified_at : now,
      typeof raw.web_url === "string" ? raw.web_url : `https://drive.google.com/file/d/${itemId}/view`,
      raw.shared === true ? 1 : 0, raw.link_shared === true ? 1 : 0, raw.editable === true ? 1 : 0);
  }
  const c = db.prepare("SELECT * FROM connectors WHERE id = ?").get(id) as ConnectorRow;
  return { connector: connectorView(c) };
}
