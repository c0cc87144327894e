// Test controls of Files: files stored straight away (fixtures, many at once for
// benchmarks), connected drives with their contents, and the delivery lifetime.
import { randomUUID } from "node:crypto";
import { personId, type ControlHandler } from "../control.js";
import type { Db } from "../db.js";
import { badRequest, notFound } from "../errors.js";
import { addDrive } from "../routes/drives.js";
import { iso, workspaceObject, type FilesRuntime } from "./runtime.js";

const input = (body: unknown) => (body && typeof body === "object" && !Array.isArray(body) ? body : {}) as Record<string, unknown>;

function workspaceId(db: Db, ref: unknown): string {
  const row = db.prepare("SELECT id FROM workspaces WHERE id = ? OR short_id = ? OR seed_key = ?").get(ref, ref, ref) as { id: string } | undefined;
  if (!row) throw notFound(`There is no workspace ${JSON.stringify(ref)}.`);
  return row.id;
}

export function filesControls(db: () => Db, rt: FilesRuntime): Record<string, ControlHandler> {
  return {
    // {workspace, person, name, mime, content (base64) or size, space?, folder?, count?, created_at?}
    "POST /files": (body) => {
      const b = input(body);
      const d = db();
      const ws = workspaceId(d, b.workspace);
      const uploader = personId(d, b.person);
      const name = typeof b.name === "string" && b.name !== "" ? b.name : "file.bin";
      const mime = typeof b.mime === "string" ? b.mime : "application/octet-stream";
      const content = typeof b.content === "string" ? Buffer.from(b.content, "base64") : Buffer.alloc(typeof b.size === "number" ? b.size : 0, 0x61);
      const count = typeof b.count === "number" ? b.count : 1;
      if (!Number.isInteger(count) || count < 1 || count > 20_000) throw badRequest("count is 1 to 20,000.");
      const space = typeof b.space === "string" ? b.space : null;
      const folder = typeof b.folder === "string" ? b.folder : null;
      const start = typeof b.created_at === "string" ? Date.parse(b.created_at) : rt.clock.now();
      const insert = d.prepare(`INSERT INTO attachments (id, workspace_id, space_id, uploader_id, name, mime, bytes, width, height, duration_ms,
          thumb_bytes, upload_id, thumb_upload_id, state, folder, modified_at, created_at, finished_at, library)
          VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, NULL, 'control', NULL, 'ready', ?, NULL, ?, ?, 1)`);
      const ids: string[] = [];
      d.transaction(() => {
        for (let i = 0; i < count; i++) {
          const id = randomUUID();
          const fileName = count === 1 ? name : name.replace(/(\.[^.]*)?$/, ` ${i + 1}$1`);
          rt.objects.put(rt.bucket, workspaceObject(ws, id), content);
          const at = iso(start - i * 1000);
          insert.run(id, ws, space, uploader, fileName, mime, content.length,
            typeof b.width === "number" ? b.width : null, typeof b.height === "number" ? b.height : null, folder, at, at);
          ids.push(id);
        }
      })();
      return { ids };
    },
    "POST /drives": (body) => addDrive(db(), input(body)),
    "PUT /files/settings": (body) => {
      const seconds = input(body).delivery_seconds;
      if (typeof seconds !== "number" || !Number.isInteger(seconds) || seconds < 1 || seconds > 86_400) throw badRequest("delivery_seconds is 1 to 86,400.");
      rt.deliverySeconds = seconds;
      return { delivery_seconds: seconds };
    },
    "GET /files/deliveries": () => ({
      deliveries: db().prepare("SELECT id, source, file_id, link_id, transport, renewal_of, expires_at, created_at FROM file_deliveries ORDER BY created_at, rowid").all(),
    }),
  };
}
