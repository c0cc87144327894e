import { randomUUID } from "node:crypto";
import * as Y from "yjs";
import { personId, type ControlHandler } from "../control.js";
import type { Db } from "../db.js";
import { badRequest, notFound } from "../errors.js";
import { workspaceRow } from "../realtime/controls.js";
import { BoardDocument } from "./document.js";
import type { BoardSockets } from "./sockets.js";

const input = (body: unknown) => (body && typeof body === "object" && !Array.isArray(body) ? body : {}) as Record<string, unknown>;

function wholeMs(value: unknown): number {
  if (typeof value !== "number" || !Number.isInteger(value) || value < 0) throw badRequest("ms is a whole number of milliseconds.");
  return value;
}

/** A board by id or seed key ("studio/plan"). */
export function boardId(db: Db, ref: unknown): string {
  if (typeof ref !== "string" || ref === "") throw badRequest('"board" names a board by id or seed key.');
  const row = db.prepare("SELECT id FROM boards WHERE id = ? OR seed_key = ?").get(ref, ref) as { id: string } | undefined;
  if (!row) throw notFound(`There is no board ${JSON.stringify(ref)}.`);
  return row.id;
}

function contents(doc: Y.Doc) {
  return {
    objects: doc.getMap("objects").toJSON(),
    comments: doc.getMap("comments").toJSON(),
    replies: doc.getMap("replies").toJSON(),
    session: doc.getMap("session").toJSON(),
    votes: doc.getMap("votes").toJSON(),
  };
}

export function boardControls(db: () => Db, sockets: BoardSockets): Record<string, ControlHandler> {
  const board = (ref: unknown) => boardId(db(), ref);
  return {
    "POST /boards": (body) => {
      const b = input(body);
      const d = db();
      const workspace = workspaceRow(d, b.workspace);
      let space: string | null = null;
      if (b.space !== undefined && b.space !== null) {
        const row = d.prepare("SELECT id FROM spaces WHERE workspace_id = ? AND (id = ? OR seed_key = ?)").get(workspace.id, b.space, b.space) as { id: string } | undefined;
        if (!row) throw notFound(`There is no Space ${JSON.stringify(b.space)} in that workspace.`);
        space = row.id;
      }
      const name = typeof b.name === "string" && b.name.trim() !== "" ? b.name.trim().slice(0, 60) : "Board";
      const id = randomUUID();
      const now = new Date().toISOString();
      d.prepare("INSERT INTO boards (id, workspace_id, space_id, name, created_by, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)")
        .run(id, workspace.id, space, name, personId(d, b.creator), now, now);
      return { board: d.prepare("SELECT * FROM boards WHERE id = ?").get(id) };
    },
    // What the service holds: the open document, or the stored rows when nobody is on the board.
    "GET /boards/document": (_body, query) => {
      const id = board(query.get("board"));
      const open = sockets.document(id);
      const doc = open ?? new BoardDocument(db, id);
      try {
        return { ...contents(doc.doc), open: open !== null, rows: doc.storedRows() };
      } finally {
        if (!open) doc.destroy();
      }
    },
    // Keeps a version of the board now, as the service does every ten minutes.
    "POST /boards/save-version": (body) => {
      const id = board(input(body).board);
      let saved: string | null = null;
      sockets.change(id, (document) => {
        saved = document.saveVersion(Date.now(), null, true);
        return null;
      });
      return { version: saved };
    },
    "GET /boards/sockets": (_body, query) => {
      const ref = query.get("board");
      return { sockets: sockets.list(ref === null ? null : board(ref)) };
    },
    "POST /boards/refuse": (body) => ({ until: sockets.refuse_(wholeMs(input(body).ms)) }),
    "POST /boards/close-after-auth": (body) => ({ until: sockets.closeAfterAuth(wholeMs(input(body).ms)) }),
    "POST /boards/hold": (body) => ({ until: sockets.hold(wholeMs(input(body).ms)) }),
    "POST /boards/alternate": (body) => {
      const b = input(body);
      sockets.alternate(board(b.board), wholeMs(b.ms));
      return {};
    },
    "POST /boards/projection": (body) => {
      const b = input(body);
      sockets.project(board(b.board), personId(db(), b.person), b.on !== false);
      return {};
    },
    "POST /boards/close": (body) => {
      const b = input(body);
      return {
        closed: sockets.close(b.board === undefined ? null : board(b.board), b.person === undefined ? null : personId(db(), b.person)),
      };
    },
  };
}
