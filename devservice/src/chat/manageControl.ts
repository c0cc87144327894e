// Test controls for the chats page: notification choices, call chats and a watcher's counters.
import { personId, type ControlHandler } from "../control.js";
import type { Db } from "../db.js";
import { badRequest, notFound } from "../errors.js";
import { findConversation } from "./access.js";
import { agentFor } from "./agent.js";

function input(body: unknown): Record<string, unknown> {
  return body && typeof body === "object" && !Array.isArray(body) ? (body as Record<string, unknown>) : {};
}

function count(value: unknown, name: string): number {
  if (typeof value !== "number" || !Number.isInteger(value) || value < 0 || value > 1_000_000) throw badRequest(`${name} is a whole number.`);
  return value;
}

export function chatManageControls(db: () => Db): Record<string, ControlHandler> {
  return {
    "PUT /chat/notification-prefs": (body) => {
      const b = input(body);
      const who = personId(db(), b.person);
      const prefs = input(b.prefs);
      db().prepare(`INSERT INTO notification_prefs (person_id, prefs) VALUES (?, ?)
          ON CONFLICT (person_id) DO UPDATE SET prefs = excluded.prefs`).run(who, JSON.stringify(prefs));
      return { prefs };
    },
    "PUT /chat/call-chat": (body) => {
      const b = input(body);
      const c = typeof b.conversation === "string" ? findConversation(db(), b.conversation) : undefined;
      if (!c) throw notFound("There is no such conversation.");
      db().prepare("UPDATE conversations SET is_call = ? WHERE id = ?").run(b.is_call === false ? 0 : 1, c.id);
      return { id: c.id };
    },
    "POST /chat/agent-member": (body) => {
      const b = input(body);
      const c = typeof b.conversation === "string" ? findConversation(db(), b.conversation) : undefined;
      if (!c) throw notFound("There is no such conversation.");
      const agent = agentFor(db(), c.workspace_id, typeof b.agent === "string" && b.agent ? b.agent : "Vorpin Assistant", 0, null);
      db().prepare("INSERT OR IGNORE INTO conversation_members (conversation_id, person_id) VALUES (?, ?)").run(c.id, agent.id);
      return agent;
    },
    "PUT /chat/watcher-stats": (body) => {
      const b = input(body);
      const changes = db().prepare("UPDATE chat_watchers SET processed = ?, pending = ?, failed = ?, last_error = ? WHERE id = ?")
        .run(count(b.processed, "processed"), count(b.pending, "pending"), count(b.failed, "failed"),
          typeof b.last_error === "string" ? b.last_error : null, String(b.rule)).changes;
      if (changes === 0) throw notFound("There is no such watcher.");
      return { updated: true };
    },
  };
}
