// My Files: a person's own files, apart from any workspace, and transfers of them
// to the person's other devices or to people they share a workspace with, who
// accept or decline. A transfer carries its own copy of the bytes and lasts a week.
import { randomUUID } from "node:crypto";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, forbidden, notFound } from "../errors.js";
import { iso, personalObject, UUID, type FilesRuntime } from "../files/runtime.js";
import type { Person } from "../identity.js";
import type { Context, Route } from "../router.js";
import { nameText, object, text } from "./input.js";

export const MAX_PERSONAL_BYTES = 104_857_600;
export const TRANSFER_MS = 7 * 86_400_000;
const PAGE = 50;

interface PersonalRow {
  id: string; owner_id: string; name: string; mime: string; bytes: number; object: string; upload_id: string | null;
  state: "uploading" | "ready"; created_at: string;
}

interface TransferRow {
  id: string; sender_id: string; recipient_id: string; device_id: string | null; file_id: string; name: string; mime: string;
  bytes: number; object: string; status: string; expires_at: string; created_at: string;
}

const personalView = (f: PersonalRow) => ({ id: f.id, name: f.name, mime: f.mime, bytes: f.bytes, created_at: f.created_at });

function offsetOf(query: URLSearchParams): number {
  const text = query.get("offset") ?? "0";
  if (!/^\d{1,7}$/.test(text)) throw badRequest("offset is a whole number.");
  return Number(text);
}

/** People who share a workspace with this person (agents aside). */
function teammates(db: Db, personId: string): { id: string; name: string }[] {
  return db.prepare(`SELECT DISTINCT p.id, p.name FROM people p
      WHERE p.id != ? AND p.id NOT IN (SELECT person_id FROM chat_agents) AND p.id IN (
        SELECT m2.person_id FROM memberships m1 JOIN memberships m2 ON m2.workspace_id = m1.workspace_id WHERE m1.person_id = ?)
      ORDER BY p.name`).all(personId, personId) as { id: string; name: string }[];
}

export function personalRoutes(rt: FilesRuntime): Route[] {
  const now = () => rt.clock.now();

  function ownFile(db: Db, person: Person, id: string): PersonalRow {
    const f = db.prepare("SELECT * FROM personal_files WHERE id = ? AND owner_id = ?").get(id.toLowerCase(), person.id) as PersonalRow | undefined;
    if (!f) throw notFound("We couldn't find that file.");
    return f;
  }

  function transferView(db: Db, t: TransferRow) {
    const names = db.prepare("SELECT id, name FROM people WHERE id IN (?, ?)").all(t.sender_id, t.recipient_id) as { id: string; name: string }[];
    const name = (id: string) => names.find((n) => n.id === id)?.name ?? "Someone";
    // A pending transfer past its week counts as expired.
    const status = t.status === "pending" && Date.parse(t.expires_at) <= now() ? "expired" : t.status;
    return {
      id: t.id, name: t.name, mime: t.mime, bytes: t.bytes, sender_id: t.sender_id, sender_name: name(t.sender_id),
      recipient_id: t.recipient_id, recipient_name: name(t.recipient_id), device_id: t.device_id, status, expires_at: t.expires_at,
      created_at: t.created_at,
    };
  }

  function transferFor(db: Db, person: Person, id: string): TransferRow {
    const t = db.prepare("SELECT * FROM transfers WHERE id = ? AND (sender_id = ? OR recipient_id = ?)").get(id.toLowerCase(), person.id, person.id) as
      TransferRow | undefined;
    if (!t) throw notFound("We couldn't find that transfer.");
    return t;
  }

  function announce(ctx: Context, t: TransferRow, type: string) {
    ctx.hub.toPeople([t.recipient_id, t.sender_id], { type, transfer_id: t.id });
  }

  function send(ctx: Context) {
    const { db, person } = ctx;
    const input = object(ctx.body);
    const id = typeof input.id === "string" && UUID.test(input.id) ? input.id.toLowerCase() : null;
    if (!id) throw badRequest("id is the transfer's id, made by the sender.");
    const fileId = typeof input.file_id === "string" ? input.file_id : "";
    const recipient = typeof input.recipient_id === "string" ? input.recipient_id : "";
    const device = input.device_id === undefined || input.device_id === null ? null : input.device_id;
    if (device !== null && (typeof device !== "string" || device.length > 64)) throw badRequest("device_id names one of your devices.");
    const earlier = db.prepare("SELECT * FROM transfers WHERE id = ?").get(id) as TransferRow | undefined;
    if (earlier) {
      // A repeated send of the same choice is the same transfer.
      if (earlier.sender_id === person.id && earlier.file_id === fileId.toLowerCase() && earlier.recipient_id === recipient && earlier.device_id === device) {
        return { body: { transfer: transferView(db, earlier) } };
      }
      throw new ApiFailure(409, "transfer_id_taken", "That transfer id is already used.");
    }
    const file = ownFile(db, person, fileId);
    if (file.state !== "ready") throw new ApiFailure(409, "upload_incomplete", "The file has not finished uploading.");
    if (recipient === person.id) {
      if (device === null || !db.prepare("SELECT 1 FROM transfer_devices WHERE person_id = ? AND id = ?").get(person.id, device)) {
        throw badRequest("Choose one of your devices.");
      }
    } else if (device !== null || !teammates(db, person.id).some((p) => p.id === recipient)) {
      throw notFound("We couldn't find that person.");
    }
    const copy = personalObject(person.id, `transfers/${id}`);
    rt.objects.copy(rt.bucket, file.object, copy);
    const at = now();
    db.prepare(`INSERT INTO transfers (id, sender_id, recipient_id, device_id, file_id, name, mime, bytes, object, status, expires_at, created_at)
        VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'pending', ?, ?)`)
      .run(id, person.id, recipient, device, file.id, file.name, file.mime, file.bytes, copy, iso(at + TRANSFER_MS), iso(at));
    const t = db.prepare("SELECT * FROM transfers WHERE id = ?").get(id) as TransferRow;
    ctx.hub.toPeople([recipient], { type: "notification.created", kind: "transfer", transfer_id: id });
    return { status: 201, body: { transfer: transferView(db, t) } };
  }

  function respond(ctx: Context) {
    const { db, person } = ctx;
    const t = transferFor(db, person, ctx.params.transfer!);
    const action = object(ctx.body).action;
    const live = Date.parse(t.expires_at) > now();
    let next: string;
    if (action === "accept" || action === "decline") {
      if (t.recipient_id !== person.id) throw forbidden("Only the recipient can answer a transfer.");
      if (t.status !== "pending" || !live) throw new ApiFailure(409, "transfer_closed", "This transfer is no longer waiting.");
      next = action === "accept" ? "accepted" : "declined";
    } else if (action === "cancel") {
      if (t.sender_id !== person.id) throw forbidden("Only the sender can cancel a transfer.");
      if (t.status !== "pending" && t.status !== "accepted") throw new ApiFailure(409, "transfer_closed", "This transfer can no longer be cancelled.");
      next = "cancelled";
    } else {
      throw badRequest('action is "accept", "decline" or "cancel".');
    }
    db.prepare("UPDATE transfers SET status = ? WHERE id = ?").run(next, t.id);
    if (next === "declined" || next === "cancelled") rt.objects.remove(rt.bucket, t.object);
    announce(ctx, t, "transfer.updated");
    return {};
  }

  function received(db: Db, person: Person, id: string): TransferRow {
    const t = transferFor(db, person, id);
    if (t.recipient_id !== person.id || (t.status !== "accepted" && t.status !== "saved") || Date.parse(t.expires_at) <= now()) {
      throw new ApiFailure(409, "transfer_closed", "This transfer is not ready to save.");
    }
    return t;
  }

  return [
    {
      method: "POST", path: "/transfers/devices",
      handler: ({ db, person, body }) => {
        const input = object(body);
        const id = text(input, "id", 64);
        const platform = text(input, "platform", 20);
        const name = text(input, "name", 80);
        db.prepare(`INSERT INTO transfer_devices (id, person_id, platform, name, seen_at) VALUES (?, ?, ?, ?, ?)
            ON CONFLICT (person_id, id) DO UPDATE SET platform = excluded.platform, name = excluded.name, seen_at = excluded.seen_at`)
          .run(id, person.id, platform, name, iso(now()));
        return { body: { device: { id, platform, name, seen_at: iso(now()) } } };
      },
    },
    {
      method: "GET", path: "/transfers/devices",
      handler: ({ db, person }) => ({
        body: { devices: db.prepare("SELECT id, platform, name, seen_at FROM transfer_devices WHERE person_id = ? ORDER BY seen_at DESC").all(person.id) },
      }),
    },
    { method: "GET", path: "/transfers/people", handler: ({ db, person }) => ({ body: { people: teammates(db, person.id) } }) },
    {
      method: "GET", path: "/personal/files",
      handler: ({ db, person, query }) => {
        const offset = offsetOf(query);
        const rows = db.prepare("SELECT * FROM personal_files WHERE owner_id = ? AND state = 'ready' ORDER BY created_at DESC, rowid DESC LIMIT ? OFFSET ?")
          .all(person.id, PAGE + 1, offset) as PersonalRow[];
        return { body: { files: rows.slice(0, PAGE).map(personalView), more: rows.length > PAGE } };
      },
    },
    {
      method: "POST", path: "/personal/uploads",
      handler: ({ db, person, body }) => {
        const input = object(body);
        const name = nameText(input, "name", 255);
        const mime = text(input, "mime", 255);
        const bytes = input.bytes;
        if (typeof bytes !== "number" || !Number.isInteger(bytes) || bytes < 1 || bytes > MAX_PERSONAL_BYTES) {
          throw badRequest("Choose a file between 1 byte and 100 MB.");
        }
        const id = randomUUID();
        const stored = personalObject(person.id, id);
        const session = rt.storage.startSession(rt.bucket, stored, mime, bytes, true);
        db.prepare(`INSERT INTO personal_files (id, owner_id, name, mime, bytes, object, upload_id, state, created_at)
            VALUES (?, ?, ?, ?, ?, ?, ?, 'uploading', ?)`).run(id, person.id, name, mime, bytes, stored, session.session.id, iso(now()));
        return { status: 201, body: { attachment_id: id, upload_url: session.url } };
      },
    },
    {
      method: "POST", path: "/personal/files/:file/finish",
      handler: ({ db, person, params }) => {
        const f = ownFile(db, person, params.file!);
        if (f.state === "uploading") {
          const session = f.upload_id ? rt.storage.sessions.get(f.upload_id) : undefined;
          if (!session?.complete || session.stored !== f.bytes) throw new ApiFailure(409, "upload_incomplete", "The file has not finished uploading. Try again.");
          db.prepare("UPDATE personal_files SET state = 'ready', upload_id = NULL WHERE id = ?").run(f.id);
        }
        return { body: { file: personalView({ ...f, state: "ready" }) } };
      },
    },
    {
      method: "POST", path: "/personal/files/:file/download",
      handler: ({ db, person, params }) => {
        const f = ownFile(db, person, params.file!);
        if (f.state !== "ready") throw notFound("We couldn't find that file.");
        return { body: { ...personalView(f), url: rt.links.link(f.object) } };
      },
    },
    {
      method: "DELETE", path: "/personal/files/:file",
      handler: (ctx) => {
        const { db, person, params } = ctx;
        const f = ownFile(db, person, params.file!);
        const open = db.prepare("SELECT * FROM transfers WHERE file_id = ? AND sender_id = ? AND status IN ('pending', 'accepted')").all(f.id, person.id) as TransferRow[];
        db.transaction(() => {
          db.prepare("UPDATE transfers SET status = 'revoked' WHERE file_id = ? AND sender_id = ? AND status IN ('pending', 'accepted')").run(f.id, person.id);
          db.prepare("DELETE FROM personal_files WHERE id = ?").run(f.id);
        })();
        rt.objects.remove(rt.bucket, f.object);
        for (const t of open) {
          rt.objects.remove(rt.bucket, t.object);
          announce(ctx, t, "transfer.updated");
        }
        return {};
      },
    },
    {
      method: "GET", path: "/transfers",
      handler: ({ db, person, query }) => {
        if (query.get("incoming") === "true") {
          const rows = db.prepare("SELECT * FROM transfers WHERE recipient_id = ? AND status = 'pending' AND expires_at > ? ORDER BY created_at")
            .all(person.id, iso(now())) as TransferRow[];
          return { body: { transfers: rows.map((t) => transferView(db, t)), more: false } };
        }
        const offset = offsetOf(query);
        const rows = db.prepare(`SELECT * FROM transfers WHERE sender_id = ? OR recipient_id = ? ORDER BY created_at DESC, rowid DESC LIMIT ? OFFSET ?`)
          .all(person.id, person.id, PAGE + 1, offset) as TransferRow[];
        return { body: { transfers: rows.slice(0, PAGE).map((t) => transferView(db, t)), more: rows.length > PAGE } };
      },
    },
    { method: "POST", path: "/transfers", handler: send },
    { method: "POST", path: "/transfers/:transfer/respond", handler: respond },
    {
      method: "POST", path: "/transfers/:transfer/keep",
      handler: (ctx) => {
        const { db, person, params } = ctx;
        const t = received(db, person, params.transfer!);
        if (t.sender_id === person.id) throw badRequest("The file is already in your My Files.");
        if (t.status === "saved") return { body: { transfer: transferView(db, t) } };
        const id = randomUUID();
        const object = personalObject(person.id, id);
        rt.objects.copy(rt.bucket, t.object, object);
        db.transaction(() => {
          db.prepare(`INSERT INTO personal_files (id, owner_id, name, mime, bytes, object, upload_id, state, created_at)
              VALUES (?, ?, ?, ?, ?, ?, NULL, 'ready', ?)`).run(id, person.id, t.name, t.mime, t.bytes, object, iso(now()));
          db.prepare("UPDATE transfers SET status = 'saved' WHERE id = ?").run(t.id);
        })();
        announce(ctx, t, "transfer.updated");
        return { body: { transfer: transferView(db, { ...t, status: "saved" }) } };
      },
    },
    {
      method: "POST", path: "/transfers/:transfer/download",
      handler: ({ db, person, params }) => {
        const t = received(db, person, params.transfer!);
        return { body: { ...transferView(db, t), url: rt.links.link(t.object) } };
      },
    },
  ];
}
