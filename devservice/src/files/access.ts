// Who may see, change and share a file or folder of Files. The workspace or Space
// an item lives in gives everyone their base level; an item or folder restricted to
// selected people narrows that to the people granted there (its creator keeps
// access); restrictions on parent folders hold for everything below them.
import { canManage, canManageSpace, canSeeSpace, canWork, standing, type SpaceRow, type Standing, type WorkspaceRow } from "../access.js";
import type { Db } from "../db.js";

export type Level = "view" | "edit";
export type ItemKind = "file" | "folder";

export interface FolderRow {
  id: string; workspace_id: string; space_id: string | null; parent_id: string | null; name: string;
  creator_id: string; created_at: string; modified_at: string;
}

/** The access-relevant facts of one item. */
export interface Item {
  kind: ItemKind;
  id: string;
  space_id: string | null;
  /** The folder it is in (a folder's parent). */
  folder_id: string | null;
  creator_id: string;
}

const MAX_DEPTH = 25;

export const lower = (a: Level | null, b: Level | null): Level | null => (a === null || b === null ? null : a === "view" || b === "view" ? "view" : "edit");

/** Everything needed to decide access in one workspace for one person, read once per request. */
export class AccessIndex {
  readonly folders = new Map<string, FolderRow>();
  private readonly restricted = new Set<string>();
  private readonly revisions = new Map<string, number>();
  private readonly grants = new Map<string, Level>();
  private readonly spaces = new Map<string, SpaceRow>();

  constructor(
    private readonly db: Db,
    readonly s: Standing,
    readonly personId: string,
  ) {
    const ws = s.workspace.id;
    for (const f of db.prepare("SELECT * FROM folders WHERE workspace_id = ?").all(ws) as FolderRow[]) this.folders.set(f.id, f);
    for (const sp of db.prepare("SELECT * FROM spaces WHERE workspace_id = ?").all(ws) as SpaceRow[]) this.spaces.set(sp.id, sp);
    const rows = db.prepare(`SELECT kind, item_id, restricted, revision FROM item_access WHERE item_id IN (
        SELECT id FROM folders WHERE workspace_id = ? UNION SELECT id FROM attachments WHERE workspace_id = ?)`)
      .all(ws, ws) as { kind: ItemKind; item_id: string; restricted: number; revision: number }[];
    for (const r of rows) {
      if (r.restricted) this.restricted.add(`${r.kind}:${r.item_id}`);
      this.revisions.set(`${r.kind}:${r.item_id}`, r.revision);
    }
    const mine = db.prepare("SELECT kind, item_id, level FROM item_grants WHERE person_id = ?").all(personId) as { kind: ItemKind; item_id: string; level: Level }[];
    for (const g of mine) this.grants.set(`${g.kind}:${g.item_id}`, g.level);
  }

  static forWorkspace(db: Db, personId: string, workspace: WorkspaceRow): AccessIndex {
    return new AccessIndex(db, standing(db, personId, workspace), personId);
  }

  space(id: string | null): SpaceRow | undefined {
    return id === null ? undefined : this.spaces.get(id);
  }

  /** What the person's role gives them where the item lives. */
  baseLevel(spaceId: string | null, s: Standing = this.s): Level | null {
    if (spaceId === null) {
      if (s.role === null) return null;
      return canWork(s.role) && !s.workspace.read_only ? "edit" : "view";
    }
    const space = this.spaces.get(spaceId);
    if (!space || !canSeeSpace(s, space)) return null;
    if (s.workspace.read_only || space.archived_at) return "view";
    const grant = s.grants.get(space.id);
    return (grant ? grant !== "viewer" : canWork(s.role)) ? "edit" : "view";
  }

  /** Owners, co-owners and admins in the Main area; also the Space's managers in a Space. */
  managesScope(spaceId: string | null): boolean {
    if (spaceId === null) return canManage(this.s.role);
    const space = this.spaces.get(spaceId);
    return space !== undefined && canManageSpace(this.s, space);
  }

  isRestricted(kind: ItemKind, id: string): boolean {
    return this.restricted.has(`${kind}:${id}`);
  }

  revision(kind: ItemKind, id: string): number {
    return this.revisions.get(`${kind}:${id}`) ?? 0;
  }

  /** The folders above an item, nearest first. */
  parents(folderId: string | null): FolderRow[] {
    const out: FolderRow[] = [];
    let at = folderId === null ? undefined : this.folders.get(folderId);
    while (at && out.length < MAX_DEPTH) {
      out.push(at);
      at = at.parent_id === null ? undefined : this.folders.get(at.parent_id);
    }
    return out;
  }

  /** Whether a parent folder is restricted. */
  inheritedRestriction(item: Item): boolean {
    return this.parents(item.folder_id).some((f) => this.isRestricted("folder", f.id));
  }

  /** Whether the item or a folder above it is restricted (public links then show nothing of it). */
  restrictedAnywhere(item: Item): boolean {
    return this.isRestricted(item.kind, item.id) || this.inheritedRestriction(item);
  }

  level(item: Item): Level | null {
    let level = this.baseLevel(item.space_id);
    if (level === null) return null;
    const chain: Item[] = [item, ...this.parents(item.folder_id).map(folderItem)];
    for (const at of chain) {
      if (!this.isRestricted(at.kind, at.id) || at.creator_id === this.personId) continue;
      level = lower(level, this.grants.get(`${at.kind}:${at.id}`) ?? null);
      if (level === null) return null;
    }
    return level;
  }

  canManageItem(item: Item, level: Level | null = this.level(item)): boolean {
    return level === "edit" && (this.managesScope(item.space_id) || item.creator_id === this.personId);
  }

  /** A manager of the scope whom a restriction keeps out may take access back, with a reason. */
  canRecover(item: Item, level: Level | null = this.level(item)): boolean {
    return this.managesScope(item.space_id) && !this.canManageItem(item, level);
  }

  /** Removing is for whoever added a file, and owners. */
  canRemove(item: Item, level: Level | null = this.level(item)): boolean {
    if (level !== "edit") return false;
    return item.creator_id === this.personId || this.s.role === "owner" || this.s.role === "co-owner";
  }

  /** Everyone who may see the item's scope, with the most they could be given. */
  people(spaceId: string | null): { id: string; name: string; max_level: Level }[] {
    const ws = this.s.workspace;
    const rows = this.db.prepare(`SELECT p.id, p.name FROM people p WHERE p.id IN (
        SELECT person_id FROM memberships WHERE workspace_id = ?
        UNION SELECT g.person_id FROM space_grants g JOIN spaces s ON s.id = g.space_id WHERE s.workspace_id = ?)
        AND p.id NOT IN (SELECT person_id FROM chat_agents) ORDER BY p.name`)
      .all(ws.id, ws.id) as { id: string; name: string }[];
    return rows.flatMap((p) => {
      const max = this.baseLevel(spaceId, standing(this.db, p.id, ws));
      return max === null ? [] : [{ id: p.id, name: p.name, max_level: max }];
    });
  }
}

export function folderItem(f: FolderRow): Item {
  return { kind: "folder", id: f.id, space_id: f.space_id, folder_id: f.parent_id, creator_id: f.creator_id };
}
