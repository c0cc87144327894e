// The note writer: after a meeting with a transcript ends, an agent writes its
// notes and action items. The stand-in's agents are scripted: a test sets what
// the next notes say, or holds them until it lets them go; without a script the
// writer makes plain notes from the transcript.
import { randomUUID } from "node:crypto";
import type { ChatEvents } from "../chat/events.js";
import { findConversation } from "../chat/access.js";
import { insertMessage, messageById } from "../chat/messages.js";
import type { Db } from "../db.js";
import type { RealtimeHub } from "../realtime/hub.js";

export interface NoteAction {
  title: string;
  owner: string | null;
  due: string | null;
}

export interface NoteScript {
  /** How long the agent takes; ignored while held. */
  delayMs: number;
  /** Stay "writing" until `finish` is called. */
  hold: boolean;
  notes?: string;
  actions?: NoteAction[];
  /** The writing fails with this problem. */
  fail?: string;
  /** Nothing is written, for this reason. */
  skip?: string;
}

const DEFAULT_DELAY_MS = 4000;
export const NOTHING_SAID = "Nothing was said with the transcript on, so there was nothing to write notes from.";

interface Line {
  speaker: string;
  body: string;
}

const ACTION = /^(?:i'?ll|i will|we'?ll|we will|action:|to ?do:)\s+(.+)$/i;

/** Plain notes from what was said: a summary, the questions left open and who said they would do what. */
export function notesFromLines(title: string, lines: Line[]): { notes: string; actions: NoteAction[] } {
  const speakers = [...new Set(lines.map((l) => l.speaker))];
  const questions = lines.filter((l) => l.body.trim().endsWith("?"));
  const actions: NoteAction[] = [];
  for (const l of lines) {
    const m = ACTION.exec(l.body.trim());
    if (!m) continue;
    const what = m[1]!.replace(/[.!]+$/, "").trim();
    if (what === "") continue;
    const own = /^(i'?ll|i will)/i.test(l.body.trim());
    actions.push({ title: what.charAt(0).toUpperCase() + what.slice(1), owner: own ? l.speaker : null, due: null });
  }
  const parts = [
    `# ${title}`,
    "",
    "## Summary",
    "",
    `${speakers.join(", ")} talked it through (${lines.length} ${lines.length === 1 ? "line" : "lines"} in the transcript).`,
    "",
    "## Open questions",
    "",
    ...(questions.length ? questions.map((q) => `- ${q.body.trim()}`) : ["- None were left open."]),
    "",
    "## Action items",
    "",
    ...(actions.length ? actions.map((a) => `- ${a.title}${a.owner ? ` (${a.owner})` : ""}`) : ["- None were named."]),
  ];
  return { notes: parts.join("\n"), actions };
}

export function validActions(value: unknown): NoteAction[] | null {
  if (!Array.isArray(value) || value.length > 50) return null;
  const out: NoteAction[] = [];
  for (const a of value) {
    const item = a as Record<string, unknown> | null;
    if (typeof item !== "object" || item === null || typeof item.title !== "string" || item.title.trim() === "") return null;
    const owner = typeof item.owner === "string" && item.owner.trim() ? item.owner.trim().slice(0, 100) : null;
    const due = typeof item.due === "string" && /^\d{4}-\d{2}-\d{2}/.test(item.due) ? item.due : null;
    out.push({ title: item.title.trim().slice(0, 200), owner, due });
  }
  return out;
}

interface Running {
  timer: NodeJS.Timeout | null;
  script: NoteScript | null;
}

export class NoteWriter {
  private readonly running = new Map<string, Running>();
  /** Scripts by meeting id, or "*" for the next meeting that ends. */
  private readonly scripts = new Map<string, NoteScript>();

  constructor(
    private readonly db: () => Db,
    private readonly hub: RealtimeHub,
    private readonly chat: ChatEvents,
  ) {}

  setScript(meetingId: string | null, script: NoteScript): void {
    this.scripts.set(meetingId ?? "*", script);
  }

  private takeScript(meetingId: string): NoteScript | null {
    for (const key of [meetingId, "*"]) {
      const s = this.scripts.get(key);
      if (s) {
        this.scripts.delete(key);
        return s;
      }
    }
    return null;
  }

  isWriting(meetingId: string): boolean {
    return this.running.has(meetingId);
  }

  /** Starts writing (again); the meeting shows "writing" until the notes are in. */
  start(meetingId: string): void {
    const db = this.db();
    const m = db.prepare("SELECT id, transcript, ended_at FROM meetings WHERE id = ?").get(meetingId) as { id: string; transcript: number; ended_at: string | null } | undefined;
    if (!m || m.transcript !== 1 || !m.ended_at) return;
    this.cancel(meetingId);
    const lines = (db.prepare("SELECT COUNT(*) AS n FROM transcript_lines WHERE meeting_id = ?").get(meetingId) as { n: number }).n;
    const script = this.takeScript(meetingId);
    if (lines === 0 && !script) {
      this.store(meetingId, { state: "skipped", problem: NOTHING_SAID });
      return;
    }
    db.prepare("UPDATE meetings SET notes_state = 'writing', notes_problem = NULL WHERE id = ?").run(meetingId);
    this.announce(meetingId);
    const entry: Running = { timer: null, script };
    this.running.set(meetingId, entry);
    if (script?.hold) return;
    entry.timer = setTimeout(() => this.finish(meetingId), script?.delayMs ?? DEFAULT_DELAY_MS);
  }

  /** Writes the notes now; `silent` leaves out the realtime frame (a page then sees them only by polling). */
  finish(meetingId: string, silent = false): boolean {
    const entry = this.running.get(meetingId);
    if (!entry) return false;
    this.cancel(meetingId);
    const s = entry.script;
    if (s?.fail) this.store(meetingId, { state: "failed", problem: s.fail }, silent);
    else if (s?.skip) this.store(meetingId, { state: "skipped", problem: s.skip }, silent);
    else {
      const db = this.db();
      const m = db.prepare("SELECT title FROM meetings WHERE id = ?").get(meetingId) as { title: string } | undefined;
      if (!m) return false;
      const lines = db.prepare(`SELECT p.name AS speaker, l.body FROM transcript_lines l JOIN people p ON p.id = l.person_id
          WHERE l.meeting_id = ? ORDER BY l.seq`).all(meetingId) as Line[];
      const made = notesFromLines(m.title, lines);
      this.store(meetingId, { notes: s?.notes ?? made.notes, actions: s?.actions ?? (s?.notes ? [] : made.actions) }, silent);
    }
    return true;
  }

  private cancel(meetingId: string): void {
    const entry = this.running.get(meetingId);
    if (entry?.timer) clearTimeout(entry.timer);
    this.running.delete(meetingId);
  }

  private store(meetingId: string, result: { notes?: string; actions?: NoteAction[]; state?: string; problem?: string }, silent = false): void {
    const db = this.db();
    if (result.notes !== undefined) {
      db.prepare("UPDATE meetings SET notes = ?, actions = ?, actions_done = 0, notes_state = NULL, notes_problem = NULL WHERE id = ?")
        .run(result.notes, JSON.stringify(result.actions ?? []), meetingId);
      this.post(meetingId, result.notes);
    } else {
      db.prepare("UPDATE meetings SET notes_state = ?, notes_problem = ? WHERE id = ?").run(result.state ?? null, result.problem ?? null, meetingId);
    }
    if (!silent) this.announce(meetingId);
  }

  /** The note taker posts the notes in the meeting chat. */
  private post(meetingId: string, notes: string): void {
    const db = this.db();
    const m = db.prepare("SELECT conversation_id, note_agent_id FROM meetings WHERE id = ?").get(meetingId) as
      { conversation_id: string | null; note_agent_id: string | null } | undefined;
    const c = m?.conversation_id ? findConversation(db, m.conversation_id) : undefined;
    if (!m?.note_agent_id || !c) return;
    const id = randomUUID();
    insertMessage(db, { id, conversationId: c.id, authorId: m.note_agent_id, body: notes, replyTo: null, createdAt: new Date().toISOString() });
    const message = messageById(db, id);
    if (message) this.chat.created(c, message);
  }

  private announce(meetingId: string): void {
    const m = this.db().prepare("SELECT workspace_id FROM meetings WHERE id = ?").get(meetingId) as { workspace_id: string } | undefined;
    if (m) this.hub.toWorkspace(m.workspace_id, { type: "meeting.notes", meeting_id: meetingId, project_id: m.workspace_id });
  }

  stopAll(): void {
    for (const id of [...this.running.keys()]) this.cancel(id);
    this.scripts.clear();
  }
}
