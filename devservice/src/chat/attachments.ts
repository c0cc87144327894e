// Files for chat messages: an upload prepared for one conversation goes to the
// storage host; a message may carry it once storage holds the whole file.
import { randomUUID } from "node:crypto";
import type { Db } from "../db.js";
import { badRequest } from "../errors.js";
import { attachmentView, MAX_FILE_BYTES, uploadCount } from "../routes/files.js";
import { object, text } from "../routes/input.js";
import type { Context, Route } from "../router.js";
import type { StorageHost } from "../storage/server.js";
import { chatForWriting } from "./access.js";

export interface MessageFiles {
  /** The finished files a message of this person in this chat may carry, in order; refuses any other id. */
  take(db: Db, conversationId: string, personId: string, ids: string[]): unknown[];
}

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
    const file = storage.startSession(bucket, `conversations/${conversation.id}/${id}`, mime, bytes);
    db.prepare(`INSERT INTO attachments (id, workspace_id, space_id, conversation_id, uploader_id, name, mime, bytes, width, height,
        duration_ms, thumb_bytes, upload_id, thumb_upload_id, state, created_at)
        VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, NULL, 'uploading', ?)`)
      .run(id, conversation.workspace_id, conversation.space_id, conversation.id, person.id, name, mime, bytes, width, height,
        duration, file.session.id, new Date().toISOString());
    return { status: 201, body: { attachment_id: id, upload_url: file.url } };
  }

  const files: MessageFiles = {
    take(db, conversationId, personId, ids) {
      return ids.map((raw) => {
        const id = raw.toLowerCase();
        const a = db.prepare("SELECT * FROM attachments WHERE id = ? AND conversation_id = ? AND uploader_id = ?")
          .get(id, conversationId, personId) as Parameters<typeof attachmentView>[0] | undefined;
        if (!a) throw badRequest("We couldn't find that file.");
        if (a.state !== "ready") {
          const session = storage.sessions.get(a.upload_id);
          if (!session?.complete || session.stored !== a.bytes) throw badRequest("That file has not finished uploading.");
          db.prepare("UPDATE attachments SET state = 'ready', finished_at = ? WHERE id = ?").run(new Date().toISOString(), id);
          a.state = "ready";
        }
        return attachmentView(a);
      });
    },
  };

  return { routes: [{ method: "POST", path: "/conversations/:conversation/uploads", handler: prepare }], files };
}
