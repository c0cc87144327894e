// Polls: a message that carries a question and options. The service counts,
// decides who sees results and closes a poll at its expiry.
import { canManage } from "../access.js";
import type { Db } from "../db.js";
import type { ChatAccess } from "./access.js";

export type ResultsVisibility = "always" | "after_vote" | "after_close";

export interface PollRow {
  id: string; message_id: string; conversation_id: string; creator_id: string; request: string; question: string;
  multiple: number; max_choices: number | null; anonymous: number; results_visibility: ResultsVisibility;
  allow_change: number; allow_add_options: number; expires_at: string | null; closed_at: string | null;
  winner: string | null; created_at: string;
}

interface OptionRow {
  id: string; text: string; position: number;
}

export function pollOfMessage(db: Db, messageId: string): PollRow | undefined {
  return db.prepare("SELECT * FROM polls WHERE message_id = ?").get(messageId) as PollRow | undefined;
}

export function isClosed(poll: PollRow, now: number): boolean {
  return poll.closed_at !== null || (poll.expires_at !== null && Date.parse(poll.expires_at) <= now);
}

/** The creator or a workspace manager may close the poll and break ties. */
export function mayManage(poll: PollRow, personId: string, access: ChatAccess): boolean {
  return poll.creator_id === personId || canManage(access.standing.role);
}

export function options(db: Db, pollId: string): OptionRow[] {
  return db.prepare("SELECT id, text, position FROM poll_options WHERE poll_id = ? ORDER BY position").all(pollId) as OptionRow[];
}

export function votesOf(db: Db, pollId: string, personId: string): string[] {
  return (db.prepare(`SELECT v.option_id FROM poll_votes v JOIN poll_options o ON o.id = v.option_id
      WHERE v.poll_id = ? AND v.person_id = ? ORDER BY o.position`).all(pollId, personId) as { option_id: string }[]).map((r) => r.option_id);
}

/** Vote counts per option and the leading options (highest count above 0). */
export function tally(db: Db, pollId: string): { counts: Map<string, number>; leaders: string[]; voters: number } {
  const counts = new Map(options(db, pollId).map((o) => [o.id, 0]));
  for (const r of db.prepare("SELECT option_id, COUNT(*) AS n FROM poll_votes WHERE poll_id = ? GROUP BY option_id").all(pollId) as
    { option_id: string; n: number }[]) counts.set(r.option_id, r.n);
  const top = Math.max(0, ...counts.values());
  const leaders = top > 0 ? [...counts].filter(([, n]) => n === top).map(([id]) => id) : [];
  const voters = (db.prepare("SELECT COUNT(DISTINCT person_id) AS n FROM poll_votes WHERE poll_id = ?").get(pollId) as { n: number }).n;
  return { counts, leaders, voters };
}

/** The poll as this reader sees it now. */
export function pollView(db: Db, poll: PollRow, personId: string, access: ChatAccess, now: number) {
  const closed = isClosed(poll, now);
  const mine = votesOf(db, poll.id, personId);
  const visible = poll.results_visibility === "always" || closed || (poll.results_visibility === "after_vote" && mine.length > 0);
  const { counts, voters } = tally(db, poll.id);
  const names = db.prepare(`SELECT p.id, p.name FROM poll_votes v JOIN people p ON p.id = v.person_id
      WHERE v.option_id = ? ORDER BY v.voted_at, p.id`);
  return {
    id: poll.id,
    question: poll.question,
    multiple: poll.multiple === 1,
    max_choices: poll.max_choices,
    anonymous: poll.anonymous === 1,
    results_visibility: poll.results_visibility,
    show_results_before_vote: poll.results_visibility === "always",
    allow_change: poll.allow_change === 1,
    allow_add_options: poll.allow_add_options === 1,
    expires_at: poll.expires_at,
    closed,
    can_manage: mayManage(poll, personId, access),
    winner: poll.winner,
    results_visible: visible,
    total_voters: visible ? voters : null,
    mine,
    options: options(db, poll.id).map((o) => ({
      id: o.id,
      text: o.text,
      votes: visible ? counts.get(o.id) ?? 0 : null,
      voters: visible && poll.anonymous === 0 ? (names.all(o.id) as { id: string; name: string }[]) : null,
    })),
  };
}
