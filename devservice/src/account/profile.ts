// The person's own profile: picture, data export, closing the account and the
// people they blocked.
import { randomUUID } from "node:crypto";
import type { IncomingMessage, ServerResponse } from "node:http";
import type { AuthAdmin } from "../authAdmin.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, notFound } from "../errors.js";
import type { Identity, Person } from "../identity.js";
import type { Context, Route } from "../router.js";
import { meView } from "../routes/me.js";
import { object } from "../routes/input.js";

/** A 256 x 256 JPEG at quality 0.9 is far below this; anything larger is not one. */
const MAX_PHOTO_BYTES = 1_048_576;
export const PHOTO_PATH = "/api/v1/profile-photos/";
const PHOTO = /^\/api\/v1\/profile-photos\/([0-9a-f-]{36})\.jpg$/;

export interface ProfileDeps {
  admin: AuthAdmin;
  identity: Identity;
  apiOrigin: () => string;
}

const fresh = (db: Db, id: string) => db.prepare("SELECT * FROM people WHERE id = ?").get(id) as Person;

/** The JPEG's own size from its frame header, or null when it has none. */
export function jpegSize(bytes: Buffer): { width: number; height: number } | null {
  if (bytes.length < 4 || bytes[0] !== 0xff || bytes[1] !== 0xd8) return null;
  let i = 2;
  while (i + 9 < bytes.length) {
    if (bytes[i] !== 0xff) return null;
    const marker = bytes[i + 1]!;
    const length = bytes.readUInt16BE(i + 2);
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      return { height: bytes.readUInt16BE(i + 5), width: bytes.readUInt16BE(i + 7) };
    }
    i += 2 + length;
  }
  return null;
}

function savePhoto({ db, person, body, now }: Context, deps: ProfileDeps) {
  const image = object(body).image;
  if (typeof image !== "string" || !/^[A-Za-z0-9+/]+={0,2}$/.test(image)) throw badRequest("image is a JPEG in base64.");
  const bytes = Buffer.from(image, "base64");
  if (bytes.length > MAX_PHOTO_BYTES) throw badRequest("That picture is too large.");
  const size = jpegSize(bytes);
  if (!size || size.width !== size.height || size.width > 1024) throw badRequest("The picture is a square JPEG.");
  const id = randomUUID();
  db.transaction(() => {
    db.prepare("DELETE FROM profile_photos WHERE person_id = ?").run(person.id);
    db.prepare("INSERT INTO profile_photos (id, person_id, bytes, created_at) VALUES (?, ?, ?, ?)").run(id, person.id, bytes, new Date(now()).toISOString());
    db.prepare("UPDATE people SET avatar_url = ? WHERE id = ?").run(deps.apiOrigin() + PHOTO_PATH + id + ".jpg", person.id);
  })();
  return { body: meView(fresh(db, person.id)) };
}

function removePhoto({ db, person }: Context) {
  db.prepare("DELETE FROM profile_photos WHERE person_id = ?").run(person.id);
  db.prepare("UPDATE people SET avatar_url = NULL WHERE id = ?").run(person.id);
  return { body: meView(fresh(db, person.id)) };
}

/** Pictures are public by address, as avatars are drawn in image elements without a token. */
export function servePhoto(db: Db, req: IncomingMessage, res: ServerResponse, url: URL): boolean {
  const m = PHOTO.exec(url.pathname);
  if (!m) return false;
  req.resume();
  const row = db.prepare("SELECT bytes FROM profile_photos WHERE id = ?").get(m[1]) as { bytes: Buffer } | undefined;
  if (!row) {
    res.writeHead(404, { "Cache-Control": "no-store" });
    res.end();
    return true;
  }
  res.writeHead(200, {
    "Content-Type": "image/jpeg", "Content-Length": row.bytes.length, "Cache-Control": "public, max-age=31536000, immutable",
    "Cross-Origin-Resource-Policy": "cross-origin", "X-Content-Type-Options": "nosniff",
  });
  res.end(req.method === "HEAD" ? undefined : row.bytes);
  return true;
}

function exportData({ db, person, now }: Context) {
  const all = (sql: string, ...args: unknown[]) => db.prepare(sql).all(...args);
  const data = {
    exported_at: new Date(now()).toISOString(),
    profile: meView(person),
    workspaces: all(`SELECT w.id, w.short_id, w.name, m.role, m.joined_at FROM memberships m JOIN workspaces w ON w.id = m.workspace_id
        WHERE m.person_id = ? ORDER BY w.name`, person.id),
    messages: all(`SELECT m.id, c.workspace_id, m.conversation_id, m.body, m.created_at, m.edited_at FROM messages m
        JOIN conversations c ON c.id = m.conversation_id WHERE m.author_id = ? AND m.deleted_at IS NULL ORDER BY m.created_at`, person.id),
    files: all(`SELECT id, workspace_id, name, mime, bytes, created_at FROM attachments WHERE uploader_id = ? AND state = 'ready' ORDER BY created_at`, person.id),
    tasks: all(`SELECT id, workspace_id, number, title, created_at FROM tasks WHERE created_by = ? OR assignee_id = ? ORDER BY created_at`, person.id, person.id),
    time: all(`SELECT id, workspace_id, task_id, note, started_at, stopped_at FROM time_entries WHERE person_id = ? ORDER BY started_at`, person.id),
    agents: all(`SELECT p.id, p.name, a.workspace_id, a.created_at FROM chat_agents a JOIN people p ON p.id = a.person_id
        WHERE a.added_by = ? AND a.removed_at IS NULL ORDER BY p.name`, person.id),
    ai_keys: all("SELECT provider, last4, created_at FROM ai_keys WHERE person_id = ? ORDER BY created_at", person.id),
  };
  return { body: data, headers: { "Content-Disposition": 'attachment; filename="vorpin-my-data.json"' } };
}

async function close({ db, person, body }: Context, deps: ProfileDeps) {
  if (object(body).confirm !== true) throw badRequest("Send confirm: true to close the account.");
  const owned = db.prepare(`SELECT w.id, w.short_id, w.name FROM memberships m JOIN workspaces w ON w.id = m.workspace_id
      WHERE m.person_id = ? AND m.role = 'owner' AND w.deleted_at IS NULL ORDER BY w.name`).all(person.id) as { id: string; short_id: string; name: string }[];
  if (owned.length > 0) {
    throw new ApiFailure(409, "owns_projects", "You own workspaces. Hand each one to someone else or delete it first, then close your account.", {
      projects: owned,
    });
  }
  const uid = person.uid;
  db.transaction(() => {
    for (const sql of [
      "DELETE FROM memberships WHERE person_id = ?",
      "DELETE FROM space_grants WHERE person_id = ?",
      "DELETE FROM ai_keys WHERE person_id = ?",
      "DELETE FROM profile_photos WHERE person_id = ?",
      "DELETE FROM sign_in_identities WHERE person_id = ?",
      "DELETE FROM push_subscriptions WHERE person_id = ?",
      "DELETE FROM api_tokens WHERE person_id = ?",
      "DELETE FROM connected_apps WHERE person_id = ?",
      "DELETE FROM connections WHERE person_id = ?",
    ]) db.prepare(sql).run(person.id);
    db.prepare("UPDATE people SET name = 'Former member', email = '', avatar_url = NULL, uid = NULL, closed_at = ? WHERE id = ?")
      .run(new Date().toISOString(), person.id);
  })();
  // Its sign-in goes too, so a token still in a browser reaches nobody; the address may sign up again.
  if (uid) await deps.admin.deleteUser(uid).catch(() => undefined);
  deps.identity.forget();
  return {};
}

function blocks({ db, person }: Context) {
  const people = db.prepare(`SELECT p.id, p.name FROM person_blocks b JOIN people p ON p.id = b.blocked_id WHERE b.person_id = ? ORDER BY p.name`)
    .all(person.id);
  return { body: { people } };
}

function unblock({ db, person, params }: Context) {
  const changes = db.prepare("DELETE FROM person_blocks WHERE person_id = ? AND blocked_id = ?").run(person.id, params.person!).changes;
  if (changes === 0) throw notFound("You have not blocked that person.");
  return {};
}

export function profileRoutes(deps: ProfileDeps): Route[] {
  return [
    { method: "PUT", path: "/me/photo", handler: (ctx) => savePhoto(ctx, deps) },
    { method: "DELETE", path: "/me/photo", handler: removePhoto },
    { method: "GET", path: "/me/export", handler: exportData },
    { method: "POST", path: "/me/close", handler: (ctx) => close(ctx, deps) },
    { method: "GET", path: "/me/blocks", handler: blocks },
    { method: "DELETE", path: "/me/blocks/:person", handler: unblock },
  ];
}
