// The staff side of the feedback inbox: every report, replies as Vorpin support,
// and the resolution the reporter is told about.
import { ApiFailure, badRequest, notFound } from "../errors.js";
import { detail, type FeedbackRow, summary } from "../account/feedback.js";
import { iso, type StaffCall, type StaffRouteSpec } from "./core.js";

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const MAX_TEXT = 10_000;
const PAGE = 50;

function report(call: StaffCall): FeedbackRow {
  const id = call.params.id ?? "";
  const r = UUID.test(id) ? (call.db.prepare("SELECT * FROM feedback WHERE id = ?").get(id.toLowerCase()) as FeedbackRow | undefined) : undefined;
  if (!r) throw notFound("We couldn't find that feedback.");
  return r;
}

const told = (call: StaffCall, r: FeedbackRow) =>
  call.hub.toPeople([r.person_id], { type: "notification.created", kind: "feedback", feedback_id: r.id });

export function feedbackSpecs(): StaffRouteSpec[] {
  return [
    {
      method: "GET", path: "/feedback",
      handler: (call) => {
        const offset = Math.max(0, Math.floor(Number(call.query.get("offset") ?? 0)) || 0);
        const rows = call.db.prepare("SELECT * FROM feedback ORDER BY updated_at DESC, rowid DESC LIMIT ? OFFSET ?").all(PAGE + 1, offset) as FeedbackRow[];
        const name = (r: FeedbackRow) => (call.db.prepare("SELECT name FROM people WHERE id = ?").get(r.person_id) as { name: string } | undefined)?.name ?? "Former member";
        return { body: { items: rows.slice(0, PAGE).map((r) => ({ ...summary(call.db, r), reporter_name: name(r) })), has_more: rows.length > PAGE } };
      },
    },
    {
      method: "GET", path: "/feedback/:id",
      handler: (call) => {
        const r = report(call);
        call.log("Opened feedback " + r.reference, null, { type: "user", id: r.person_id });
        return { body: detail(call.db, r) };
      },
    },
    {
      method: "POST", path: "/feedback/:id/replies",
      handler: (call) => {
        const r = report(call);
        const input = (call.body ?? {}) as Record<string, unknown>;
        const id = typeof input.id === "string" && UUID.test(input.id) ? input.id.toLowerCase() : null;
        if (!id) throw badRequest("id is the reply's UUID.");
        const text = typeof input.body === "string" ? input.body.trim() : "";
        if (text === "" || text.length > MAX_TEXT) throw badRequest(`body is text of 1 to ${MAX_TEXT} characters.`);
        const before = call.db.prepare("SELECT feedback_id, body FROM feedback_replies WHERE id = ?").get(id) as { feedback_id: string; body: string } | undefined;
        if (before && (before.feedback_id !== r.id || before.body !== text)) throw new ApiFailure(409, "conflict", "A different reply was sent with this id.");
        if (!before) {
          const at = iso(call.now());
          call.db.prepare("INSERT INTO feedback_replies (id, feedback_id, author_id, author_name, from_staff, body, created_at) VALUES (?, ?, ?, 'Vorpin support', 1, ?, ?)")
            .run(id, r.id, call.person.id, text, at);
          call.db.prepare("UPDATE feedback SET updated_at = ? WHERE id = ?").run(at, r.id);
          call.log("Replied to feedback " + r.reference, null, { type: "user", id: r.person_id });
          told(call, r);
        }
        const row = call.db.prepare("SELECT id, body, author_name, from_staff, created_at FROM feedback_replies WHERE id = ?").get(id) as { from_staff: number };
        return { body: { reply: { ...row, from_staff: row.from_staff === 1 } } };
      },
    },
    {
      method: "PUT", path: "/feedback/:id/resolution",
      handler: (call) => {
        const r = report(call);
        const note = typeof (call.body as Record<string, unknown>)?.note === "string" ? ((call.body as Record<string, unknown>).note as string).trim() : "";
        if (note === "" || note.length > MAX_TEXT) throw badRequest(`note is text of 1 to ${MAX_TEXT} characters.`);
        // A retry of the same resolution is answered as done; another one after it is a conflict.
        if (r.resolved_at) {
          if (r.resolution_note === note) return {};
          throw new ApiFailure(409, "conflict", "That feedback was resolved meanwhile.");
        }
        const at = iso(call.now());
        call.db.prepare("UPDATE feedback SET resolved_at = ?, resolution_note = ?, resolution_read_at = NULL, updated_at = ? WHERE id = ?").run(at, note, at, r.id);
        call.log("Resolved feedback " + r.reference, note, { type: "user", id: r.person_id });
        told(call, r);
        return {};
      },
    },
  ];
}
