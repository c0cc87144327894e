// The conversation as the list draws it: a date chip before each local day, then
// the messages, each knowing whether it starts a group (shows its author).
import { dayLabel, sameDay } from "../../app/format/index.js";
import type { ConversationRow } from "../conversation/index.js";
import { startsGroup } from "../message/index.js";
import { isStored, UNSAVED_SEQ, type Message } from "../types.js";

export type ViewRow =
  | { type: "day"; key: string; label: string }
  | { type: "message"; key: string; message: Message; stream?: ConversationRow["stream"]; lead: boolean };

export function viewRows(rows: readonly ConversationRow[], now: number): ViewRow[] {
  const out: ViewRow[] = [];
  let before: ConversationRow | null = null;
  for (const row of rows) {
    const m = row.message;
    if (!before || !sameDay(before.message.created_at, m.created_at)) {
      out.push({ type: "day", key: "day:" + m.created_at.slice(0, 10) + ":" + m.id, label: dayLabel(m.created_at, now) });
    }
    const lead = startsGroup(m, before?.message ?? null, !!row.stream, !!before?.stream);
    out.push({ type: "message", key: m.id, message: m, ...(row.stream ? { stream: row.stream } : {}), lead });
    before = row;
  }
  return out;
}

/** The seq a row may report as read: only stored messages, never past what the view has seen as stored. */
export function readableSeq(m: Message, lastSeq: number): number | null {
  return isStored(m) && m.seq > 0 && m.seq < UNSAVED_SEQ && m.seq <= lastSeq ? m.seq : null;
}

export const SELECTION_LIMIT = 100;

/** Whether a message can be chosen for forwarding. */
export function selectable(m: Message, readOnly: boolean): boolean {
  if (readOnly || m.deleted_at || m.notice || m.poll_id || m.status) return false;
  if (m.body.trim() === "" && m.attachments.length === 0) return false;
  return !m.attachments.some((a) => a.restricted);
}
