import { randomUUID } from "node:crypto";
import { findWorkspace, isInside, standing } from "../access.js";
import { badRequest, notFound } from "../errors.js";
import type { Context, Route } from "../router.js";
import { visibleConversations } from "../views.js";
import { object, optionalText, text } from "./input.js";

export const REPORT_REASONS = [
  "illegal", "minors", "sexual", "non_consensual", "harassment", "fraud", "ip", "malware", "circumvention", "other",
];

/** Only what the reporter can see may be reported; anything else is as if it did not exist. */
function report({ db, person, body }: Context) {
  const input = object(body);
  const workspace = findWorkspace(db, text(input, "project", 100));
  const s = workspace ? standing(db, person.id, workspace) : null;
  if (!workspace || !s || (!isInside(s) && workspace.visibility !== "public")) throw notFound("We couldn't find that workspace.");
  const targetType = input.target_type;
  const targetId = text(input, "target_id", 200);
  if (targetType === "project") {
    if (targetId !== workspace.id && targetId !== workspace.short_id) throw badRequest("target_id names the reported workspace.");
  } else if (targetType === "message") {
    const message = db.prepare("SELECT conversation_id FROM messages WHERE id = ? AND deleted_at IS NULL").get(targetId) as
      { conversation_id: string } | undefined;
    const readable = message !== undefined && visibleConversations(db, person.id, s).some((c) => c.id === message.conversation_id);
    if (!readable) throw notFound("We couldn't find that message.");
  } else {
    throw badRequest('target_type is "project" or "message".');
  }
  const reason = input.reason;
  if (typeof reason !== "string" || !REPORT_REASONS.includes(reason)) throw badRequest(`reason is one of ${REPORT_REASONS.join(", ")}.`);
  const note = optionalText(input, "note", 1_000);
  const id = randomUUID();
  db.prepare(`INSERT INTO reports (id, reporter_id, workspace_id, target_type, target_id, reason, note, created_at)
      VALUES (?, ?, ?, ?, ?, ?, ?, ?)`)
    .run(id, person.id, workspace.id, targetType, targetType === "project" ? workspace.id : targetId, reason, note, new Date().toISOString());
  return { status: 201, body: { id } };
}

export const reportRoutes: Route[] = [{ method: "POST", path: "/reports", handler: report }];
