// Sharing of files and folders: who may open an item (restricted to selected
// people, saved against a revision so that two managers never overwrite each
// other), public links with their expiry, copying, replacing and revoking, the
// shared pages' view of an item, and deliveries of its bytes.
import { randomUUID } from "node:crypto";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, forbidden, notFound } from "../errors.js";
import { AccessIndex, folderItem, type FolderRow, type Item, type ItemKind, type Level } from "../files/access.js";
import { makeDelivery, readRenewal, readTransport } from "../files/deliveries.js";
import { fileItem, indexFor, visibleEntries, type AttachmentRow } from "../files/library.js";
import { iso, newToken, tokenHash, UUID, type FilesRuntime } from "../files/runtime.js";
import type { Answer, Context, Route } from "../router.js";
import { object } from "./input.js";

const GONE = "We couldn't find that file or folder.";
export const CHILDREN_PAGE = 50;

export interface Located {
  index: AccessIndex;
  item: Item;
  name: string;
  level: Level | null;
  file: AttachmentRow | null;
  folder: FolderRow | null;
}

function readKind(value: string | undefined | null): ItemKind {
  if (value === "file" || value === "files") return "file";
  if (value === "folder" || value === "folders") return "folder";
  throw notFound(GONE);
}

/** An item of a workspace the person belongs to; people outside its scope never learn it exists. */
export function locate(db: Db, personId: string, kind: ItemKind, id: string): Located {
  if (!UUID.test(id)) throw notFound(GONE);
  const key = id.toLowerCase();
  const row = kind === "file"
    ? (db.prepare("SELECT * FROM attachments WHERE id = ? AND state = 'ready'").get(key) as AttachmentRow | undefined)
    : (db.prepare("SELECT * FROM folders WHERE id = ?").get(key) as FolderRow | undefined);
  if (!row) throw notFound(GONE);
  let index: AccessIndex;
  try {
    index = indexFor(db, personId, row.workspace_id);
  } catch {
    throw notFound(GONE);
  }
  const item = kind === "file" ? fileItem(row as AttachmentRow) : folderItem(row as FolderRow);
  if (index.baseLevel(item.space_id) === null) throw notFound(GONE);
  return {
    index, item, name: row.name, level: index.level(item),
    file: kind === "file" ? (row as AttachmentRow) : null, folder: kind === "folder" ? (row as FolderRow) : null,
  };
}

function permissionsView(db: Db, at: Located) {
  const { index, item, level } = at;
  const grants = db.prepare("SELECT person_id AS user_id, level FROM item_grants WHERE kind = ? AND item_id = ? ORDER BY rowid")
    .all(item.kind, item.id) as { user_id: string; level: Level }[];
  return {
    level,
    restricted: index.isRestricted(item.kind, item.id),
    inherited_restriction: index.inheritedRestriction(item),
    can_manage: index.canManageItem(item, level),
    can_recover: index.canRecover(item, level),
    revision: index.revision(item.kind, item.id),
    creator_id: item.creator_id,
    grants,
    people: index.canManageItem(item, level) ? index.people(item.space_id) : [],
  };
}

export interface LinkRow {
  id: string; kind: ItemKind; resource_id: string; workspace_id: string; token_hash: string; token_sealed: string;
  created_by: string; expires_at: string; created_at: string; revoked_at: string | null;
}

const linkView = (l: LinkRow) => ({ id: l.id, expires_at: l.expires_at, created_at: l.created_at, revoked_at: l.revoked_at });

function readExpiry(rt: FilesRuntime, value: unknown): string {
  const at = typeof value === "string" ? Date.parse(value) : NaN;
  if (!Number.isFinite(at)) throw badRequest("expires_at is a time.");
  if (at <= rt.clock.now()) throw new ApiFailure(400, "expiry_past", "Choose an expiry in the future.");
  return iso(at);
}

function canSharePublic(at: Located): boolean {
  return at.level === "edit" && !at.index.restrictedAnywhere(at.item);
}

export function sharingRoutes(rt: FilesRuntime): Route[] {
  const shareUrl = (token: string) => `${rt.webAppOrigin}/share/${token}`;

  function changed(ctx: Context, at: Located) {
    ctx.hub.toWorkspace(at.index.s.workspace.id, { type: "files.permissions_changed", kind: at.item.kind, id: at.item.id });
  }

  function getPermissions(ctx: Context): Answer {
    const at = locate(ctx.db, ctx.person.id, readKind(ctx.params.kind), ctx.params.id!);
    return { body: permissionsView(ctx.db, at) };
  }

  function putPermissions(ctx: Context): Answer {
    const { db, person } = ctx;
    const at = locate(db, person.id, readKind(ctx.params.kind), ctx.params.id!);
    if (!at.index.canManageItem(at.item, at.level)) throw forbidden("You can no longer manage access here.");
    const input = object(ctx.body);
    if (input.revision !== at.index.revision(at.item.kind, at.item.id)) {
      throw new ApiFailure(409, "revision_conflict", "Access changed while you were editing. Reload the current settings before making another change.");
    }
    if (typeof input.restricted !== "boolean") throw badRequest("restricted is true or false.");
    const restricted = input.restricted;
    const people = new Map(at.index.people(at.item.space_id).map((p) => [p.id, p]));
    const raw = Array.isArray(input.grants) ? input.grants : null;
    if (raw === null) throw badRequest("grants is a list of {user_id, level}.");
    const grants = new Map<string, Level>();
    if (restricted) {
      for (const g of raw as { user_id?: unknown; level?: unknown }[]) {
        const who = typeof g?.user_id === "string" ? people.get(g.user_id) : undefined;
        if (!who || (g.level !== "view" && g.level !== "edit") || grants.has(who.id)) throw badRequest("Each grant names a person of this place once, with view or edit.");
        if (g.level === "edit" && who.max_level !== "edit") throw badRequest(`${who.name} can only be given View here.`);
        if (who.id !== at.item.creator_id) grants.set(who.id, g.level);
      }
    }
    const wasRestricted = at.index.isRestricted(at.item.kind, at.item.id);
    db.transaction(() => {
      db.prepare(`INSERT INTO item_access (kind, item_id, restricted, revision) VALUES (?, ?, ?, 1)
          ON CONFLICT (kind, item_id) DO UPDATE SET restricted = excluded.restricted, revision = revision + 1`)
        .run(at.item.kind, at.item.id, restricted ? 1 : 0);
      db.prepare("DELETE FROM item_grants WHERE kind = ? AND item_id = ?").run(at.item.kind, at.item.id);
      const add = db.prepare("INSERT INTO item_grants (kind, item_id, person_id, level) VALUES (?, ?, ?, ?)");
      for (const [who, level] of grants) add.run(at.item.kind, at.item.id, who, level);
      // A restriction ends the item's own public links; lifting it brings none back.
      if (restricted && !wasRestricted) {
        db.prepare("UPDATE share_links SET revoked_at = ? WHERE kind = ? AND resource_id = ? AND revoked_at IS NULL")
          .run(iso(rt.clock.now()), at.item.kind, at.item.id);
      }
    })();
    changed(ctx, at);
    const fresh = locate(db, person.id, at.item.kind, at.item.id);
    return { body: permissionsView(db, fresh) };
  }

  function recover(ctx: Context): Answer {
    const { db, person } = ctx;
    const at = locate(db, person.id, readKind(ctx.params.kind), ctx.params.id!);
    if (!at.index.canRecover(at.item, at.level)) throw forbidden("Access could not be recovered. Check the link and your management permissions.");
    const reason = object(ctx.body).reason;
    if (typeof reason !== "string" || reason.trim() === "" || reason.length > 500) throw badRequest("reason is 1 to 500 characters.");
    const chain: Item[] = [at.item, ...at.index.parents(at.item.folder_id).map(folderItem)];
    db.transaction(() => {
      const grant = db.prepare(`INSERT INTO item_grants (kind, item_id, person_id, level) VALUES (?, ?, ?, 'edit')
          ON CONFLICT (kind, item_id, person_id) DO UPDATE SET level = 'edit'`);
      const bump = db.prepare(`INSERT INTO item_access (kind, item_id, restricted, revision) VALUES (?, ?, 0, 1)
          ON CONFLICT (kind, item_id) DO UPDATE SET revision = revision + 1`);
      for (const c of chain) {
        if (!at.index.isRestricted(c.kind, c.id) && c !== at.item) continue;
        grant.run(c.kind, c.id, person.id);
        bump.run(c.kind, c.id);
      }
      db.prepare("INSERT INTO item_recoveries (id, kind, item_id, person_id, reason, at) VALUES (?, ?, ?, ?, ?, ?)")
        .run(randomUUID(), at.item.kind, at.item.id, person.id, reason.trim(), iso(rt.clock.now()));
    })();
    changed(ctx, at);
    return { body: permissionsView(db, locate(db, person.id, at.item.kind, at.item.id)) };
  }

  /** A link of an item the person may still share publicly. */
  function linkFor(db: Db, personId: string, id: string): { link: LinkRow; at: Located } {
    const link = db.prepare("SELECT * FROM share_links WHERE id = ?").get(id.toLowerCase()) as LinkRow | undefined;
    if (!link) throw notFound("We couldn't find that link.");
    const at = locate(db, personId, link.kind, link.resource_id);
    if (at.level !== "edit") throw notFound("We couldn't find that link.");
    return { link, at };
  }

  function active(link: LinkRow): void {
    if (link.revoked_at) throw new ApiFailure(409, "link_revoked", "This link is revoked.");
    if (Date.parse(link.expires_at) <= rt.clock.now()) throw new ApiFailure(409, "link_expired", "This link has expired. Create a new link to share again.");
  }

  function createLink(ctx: Context): Answer {
    const { db, person } = ctx;
    const input = object(ctx.body);
    const kind = readKind(typeof input.kind === "string" ? input.kind : null);
    const at = locate(db, person.id, kind, typeof input.resource_id === "string" ? input.resource_id : "");
    if (!canSharePublic(at)) throw forbidden("This item cannot be shared by public link.");
    const expires = readExpiry(rt, input.expires_at);
    const token = newToken();
    const id = randomUUID();
    db.prepare(`INSERT INTO share_links (id, kind, resource_id, workspace_id, token_hash, token_sealed, created_by, expires_at, created_at)
        VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`)
      .run(id, kind, at.item.id, at.index.s.workspace.id, tokenHash(token), rt.sealer.seal(token), person.id, expires, iso(rt.clock.now()));
    const link = db.prepare("SELECT * FROM share_links WHERE id = ?").get(id) as LinkRow;
    return { status: 201, body: { link: linkView(link), url: shareUrl(token) } };
  }

  function resource(ctx: Context): Answer {
    const { db, person, query } = ctx;
    const kind = readKind(ctx.params.kinds);
    const at = locate(db, person.id, kind, ctx.params.id!);
    if (at.level === null) throw notFound(GONE);
    const offsetText = query.get("offset") ?? "0";
    if (!/^\d{1,7}$/.test(offsetText)) throw badRequest("offset is a whole number.");
    const ancestors = at.index.parents(at.item.folder_id).filter((f) => at.index.level(folderItem(f)) !== null).reverse();
    return {
      body: {
        ...resourceBody(db, rt, at, Number(offsetText), (child) => child.kind === "file" || at.index.level(child) !== null),
        expires_at: null,
        root_id: ancestors[0]?.id ?? at.item.id,
        ancestors: ancestors.map((f) => ({ id: f.id, name: f.name })),
        can_share_public: canSharePublic(at),
      },
    };
  }

  return [
    { method: "GET", path: "/item-permissions/:kind/:id", handler: getPermissions },
    { method: "PUT", path: "/item-permissions/:kind/:id", handler: putPermissions },
    { method: "POST", path: "/item-permissions/:kind/:id/recover", handler: recover },
    {
      method: "GET", path: "/share-links",
      handler: ({ db, person, query }) => {
        const at = locate(db, person.id, readKind(query.get("kind")), query.get("resource_id") ?? "");
        if (at.level !== "edit") throw forbidden("Only people who can edit this item see its links.");
        const rows = db.prepare("SELECT * FROM share_links WHERE kind = ? AND resource_id = ? ORDER BY created_at DESC, rowid DESC")
          .all(at.item.kind, at.item.id) as LinkRow[];
        return { body: { links: rows.map(linkView) } };
      },
    },
    { method: "POST", path: "/share-links", handler: createLink },
    {
      method: "PATCH", path: "/share-links/:id",
      handler: ({ db, person, params, body }) => {
        const { link } = linkFor(db, person.id, params.id!);
        if (link.revoked_at) throw new ApiFailure(409, "link_revoked", "This link is revoked.");
        const expires = readExpiry(rt, object(body).expires_at);
        db.prepare("UPDATE share_links SET expires_at = ? WHERE id = ?").run(expires, link.id);
        return { body: { link: linkView({ ...link, expires_at: expires }) } };
      },
    },
    {
      method: "DELETE", path: "/share-links/:id",
      handler: ({ db, person, params }) => {
        const { link } = linkFor(db, person.id, params.id!);
        db.prepare("UPDATE share_links SET revoked_at = COALESCE(revoked_at, ?) WHERE id = ?").run(iso(rt.clock.now()), link.id);
        return {};
      },
    },
    {
      method: "POST", path: "/share-links/:id/copy",
      handler: ({ db, person, params }) => {
        const { link } = linkFor(db, person.id, params.id!);
        active(link);
        return { body: { link: linkView(link), url: shareUrl(rt.sealer.open(link.token_sealed)) } };
      },
    },
    {
      method: "POST", path: "/share-links/:id/rotate",
      handler: ({ db, person, params }) => {
        const { link, at } = linkFor(db, person.id, params.id!);
        active(link);
        if (!canSharePublic(at)) throw forbidden("This item cannot be shared by public link.");
        // The old address stops at once: only the new token's fingerprint is kept.
        const token = newToken();
        db.prepare("UPDATE share_links SET token_hash = ?, token_sealed = ? WHERE id = ?").run(tokenHash(token), rt.sealer.seal(token), link.id);
        return { body: { link: linkView(link), url: shareUrl(token) } };
      },
    },
    { method: "GET", path: "/share-resources/:kinds/:id", handler: resource },
    {
      method: "POST", path: "/share-resources/files/:id/delivery",
      handler: ({ db, person, params, body }) => {
        const at = locate(db, person.id, "file", params.id!);
        if (at.level === null || !at.file) throw notFound(GONE);
        const input = object(body);
        const made = makeDelivery(db, rt, {
          source: "workspace", fileId: at.file.id, personId: person.id, linkId: null, name: at.file.name, mime: at.file.mime, bytes: at.file.bytes,
        }, readTransport(input.transport), readRenewal(input.renewal_id));
        return { body: { delivery: made.body, ...made.body }, headers: made.cookie ? { "Set-Cookie": made.cookie } : undefined };
      },
    },
  ];
}

/** An item's name and, for a folder, one page of what the reader may open in it. */
export function resourceBody(db: Db, rt: FilesRuntime, at: Located, offset: number, shows: (child: Item) => boolean) {
  const { index, item } = at;
  if (item.kind === "file") {
    const f = at.file!;
    return {
      kind: "file", id: f.id, name: f.name, children: [], next_offset: null,
      file: { id: f.id, name: f.name, mime: f.mime, bytes: f.bytes },
    };
  }
  const folders = [...index.folders.values()].filter((f) => f.parent_id === item.id && shows(folderItem(f)))
    .sort((a, b) => a.name.localeCompare(b.name, "en", { numeric: true, sensitivity: "base" }))
    .map((f) => ({ kind: "folder", id: f.id, name: f.name, bytes: null as number | null }));
  const files = visibleEntries(db, rt, index, { scope: { kind: "all" }, kinds: null, q: null, folder: item.id, sort: "name", desc: false })
    .filter((e) => e.library && shows({ kind: "file", id: e.file.id, space_id: e.space_id, folder_id: e.folder_id, creator_id: "" }))
    .map((e) => ({ kind: "file", id: e.file.id, name: e.file.name, bytes: e.file.bytes as number | null }));
  const all = [...folders, ...files];
  const page = all.slice(offset, offset + CHILDREN_PAGE);
  return {
    kind: "folder", id: item.id, name: at.name, children: page,
    next_offset: offset + page.length < all.length ? offset + page.length : null, file: null,
  };
}
