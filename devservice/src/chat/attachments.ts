// Uploads into a chat: prepared for one conversation on the storage host, they
// become that chat's files (the bytes kept, served again through the file links)
// once a message of their uploader carries them and storage holds them whole.
import { randomUUID } from "node:crypto";
import type { Db } from "../db.js";
import { badRequest } from "../errors.js";
import { MAX_FILE_BYTES, uploadCount } from "../routes/files.js";
import { object, text } from "../routes/input.js";
import type { Context, Route } from "../router.js";
import type { StorageHost } from "../storage/server.js";
import { chatForWriting } from "./access.js";
import type { FileKind } from "./files.js";

export interface MessageFiles {
  /** Turns this person's finished uploads among `ids` into files of the chat; an unfinished one is refused. */
  take(db: Db, conversationId: string, personId: string, ids: string[]): void;
}

interface UploadRow {
  id: string; conversation_id: string; uploader_id: string; name: string; mime: string; bytes: number;
  width: number | null; height: number | null; duration_ms: number | null; upload_id: string;
}

const kindOf = (mime: string): FileKind =>
  mime.startsWith("image/") ? "photo" : mime.startsWith("video/") ? "video" : mime === "application/pdf" || mime.startsWith("text/") ? "document" : "file";

export function conversationFiles(storage: StorageHost, bucket: string): { routes: Route[]; files: MessageFiles } {
  function prepare({ db, person, params, body }: Context) {
    const { conversation } = chatForWriting(db, person.id, params.conversation!);
    const input = object(body);
    const name = text(input, "name", 255);
    const mime = text(input, "mime", 255);
    const bytes = uploadCount(input, "bytes", 0, MAX_FILE_BYTES);
    if (bytes === null) throw badRequest(`bytes is a whole number from 0 to ${MAX_FILE_BYTES}.`);
    const width = uploadCount(input, "width", 1, 100_000);
    const height = uploadCount(input, "height", 1, 100_000);
    const duration = uploadCount(input, "duration_ms", 0, 86_400_000);
    const id = randomUUID();
    const file = storage.startSession(bucket, `conversations/${conversation.id}/${id}`, mime, bytes, true);
    db.prepare(`INSERT INTO chat_uploads (id, conversation_id, uploader_id, name, mime, bytes, width, height, duration_ms, upload_id, created_at)
        VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`)
      .run(id, conversation.id, person.id, name, mime, bytes, width, height, duration, file.session.id, new Date().toISOString());
    return { status: 201, body: { attachment_id: id, upload_url: file.url } };
  }

  const files: MessageFiles = {
    take(db, conversationId, personId, ids) {
      for (const id of ids) {
        const u = db.prepare("SELECT * FROM chat_uploads WHERE id = ? AND conversation_id = ? AND uploader_id = ?")
          .get(id, conversationId, personId) as UploadRow | undefined;
        if (!u) continue;
        const session = storage.sessions.get(u.upload_id);
        if (!session?.complete || session.stored !== u.bytes || !session.kept) throw badRequest("That file has not finished uploading.");
        db.prepare(`INSERT INTO chat_files (id, conversation_id, uploader_id, kind, name, mime, bytes, width, height, duration_ms, peaks,
            content, thumb, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, NULL, ?)`)
          .run(u.id, u.conversation_id, u.uploader_id, kindOf(u.mime), u.name, u.mime, u.bytes, u.width, u.height, u.duration_ms,
            Buffer.concat(session.kept), new Date().toISOString());
        db.prepare("DELETE FROM chat_uploads WHERE id = ?").run(u.id);
      }
    },
  };

  return { routes: [{ method: "POST", path: "/conversations/:conversation/uploads", handler: prepare }], files };
}
