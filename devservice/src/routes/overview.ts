// The workspace home's one answer (its credits are billing's).
import { hasMainAccess, workspaceFor, type Standing } from "../access.js";
import type { Db } from "../db.js";
import { forbidden } from "../errors.js";
import type { Context, Route } from "../router.js";
import { scopeFor, tasksInScope } from "../tasks/model.js";
import { agentMembers } from "../workspaces/team.js";

const DAY = 24 * 3_600_000;

function mainMember(db: Db, personId: string, ref: string): Standing {
  const s = workspaceFor(db, personId, ref);
  if (!hasMainAccess(s)) throw forbidden("The overview is for the workspace's members.");
  return s;
}

interface TaskRow {
  id: string; title: string; stage: string; done: number; due_at: string | null; priority: string | null; assignee: string | null;
  assignee_id: string | null; created_at: string; completed_at: string | null; by: string | null;
}

interface TimeRow { name: string; started_at: string; stopped_at: string | null }

/** Minutes of an entry that fall between `from` and `to` (a running one counts up to `to`). */
function minutesIn(e: TimeRow, from: number, to: number): number {
  const start = Math.max(Date.parse(e.started_at), from);
  const end = Math.min(e.stopped_at ? Date.parse(e.stopped_at) : to, to);
  return end > start ? (end - start) / 60_000 : 0;
}

const PRIORITY_RANK: Record<string, number> = { urgent: 0, high: 1, normal: 2, low: 3 };

function overview({ db, person, params, query, now }: Context) {
  const s = mainMember(db, person.id, params.project!);
  const w = s.workspace;
  const at = now();
  // The figures are the task list's for the same scope and person: "all" (the list's default)
  // takes in the Spaces this person can see.
  const { scope } = scopeFor(db, s, query.get("scope"));
  const inScope = new Set(tasksInScope(db, s, scope).map((t) => t.id));
  const tasks = (db.prepare(`SELECT t.id, t.title, st.name AS stage, st.done, t.due_at, t.priority, p.name AS assignee, t.assignee_id,
        t.created_at, t.completed_at, c.name AS by FROM tasks t JOIN stages st ON st.id = t.stage_id LEFT JOIN people p ON p.id = t.assignee_id
        LEFT JOIN people c ON c.id = t.created_by WHERE t.workspace_id = ? AND t.archived_at IS NULL ORDER BY t.number`)
    .all(w.id) as TaskRow[]).filter((t) => inScope.has(t.id));
  const open = tasks.filter((t) => t.done === 0);
  const due = (t: TaskRow) => (t.due_at ? Date.parse(t.due_at) : Infinity);
  const people = db.prepare(`SELECT p.id AS user_id, p.name, p.avatar_url, 'person' AS kind, m.role FROM memberships m
      JOIN people p ON p.id = m.person_id WHERE m.workspace_id = ?
      ORDER BY CASE m.role WHEN 'owner' THEN 0 WHEN 'co-owner' THEN 1 ELSE 2 END, p.name`).all(w.id);
  const messages = db.prepare(`SELECT m.body, m.created_at, p.name FROM messages m JOIN conversations c ON c.id = m.conversation_id
      JOIN people p ON p.id = m.author_id WHERE c.workspace_id = ? AND c.kind = 'project' AND m.deleted_at IS NULL
      ORDER BY m.seq DESC LIMIT 20`).all(w.id) as { body: string; created_at: string; name: string }[];
  const joined = db.prepare(`SELECT p.name, m.joined_at FROM memberships m JOIN people p ON p.id = m.person_id
      WHERE m.workspace_id = ? ORDER BY m.joined_at DESC LIMIT 10`).all(w.id) as { name: string; joined_at: string }[];
  const agentWork = db.prepare(`SELECT a.summary, a.created_at, p.name FROM agent_activity a JOIN people p ON p.id = a.agent_id
      WHERE a.workspace_id = ? ORDER BY a.created_at DESC LIMIT 10`).all(w.id) as { summary: string; created_at: string; name: string }[];
  const files = db.prepare(`SELECT a.name, a.created_at, p.name AS by FROM attachments a JOIN people p ON p.id = a.uploader_id
      WHERE a.workspace_id = ? AND a.state = 'ready' AND a.space_id IS NULL ORDER BY a.created_at DESC LIMIT 10`).all(w.id) as
    { name: string; created_at: string; by: string }[];
  const feed = [
    ...messages.map((m) => ({ kind: "message", actor: m.name, text: m.body.slice(0, 140), at: m.created_at, link: null })),
    ...tasks.map((t) => ({ kind: t.done ? "task_done" : "task_created", actor: t.by ?? "", text: t.title, at: (t.done && t.completed_at) || t.created_at, link: t.id })),
    ...files.map((f) => ({ kind: "file", actor: f.by, text: f.name, at: f.created_at, link: null })),
    ...agentWork.map((a) => ({ kind: "agent", actor: a.name, text: `${a.name} ${a.summary}`, at: a.created_at, link: null })),
    ...joined.map((j) => ({ kind: "joined", actor: j.name, text: "", at: j.joined_at, link: null })),
  ].sort((a, b) => b.at.localeCompare(a.at)).slice(0, 20);
  const weekStart = at - 7 * DAY;
  const entries = db.prepare(`SELECT p.name, e.started_at, e.stopped_at FROM time_entries e JOIN people p ON p.id = e.person_id
      WHERE e.workspace_id = ? AND (e.stopped_at IS NULL OR e.stopped_at > ?)`).all(w.id, new Date(weekStart).toISOString()) as TimeRow[];
  const byPerson = new Map<string, number>();
  for (const e of entries) byPerson.set(e.name, (byPerson.get(e.name) ?? 0) + minutesIn(e, weekStart, at));
  const days = Array.from({ length: 7 }, (_, i) => {
    const day = new Date(at - (6 - i) * DAY).toISOString().slice(0, 10);
    const dayStart = Date.parse(day + "T00:00:00Z");
    return {
      date: day,
      messages: (db.prepare(`SELECT COUNT(*) AS n FROM messages m JOIN conversations c ON c.id = m.conversation_id
          WHERE c.workspace_id = ? AND substr(m.created_at, 1, 10) = ?`).get(w.id, day) as { n: number }).n,
      tasks_done: tasks.filter((t) => t.done === 1 && ((t.completed_at ?? t.created_at).slice(0, 10) === day)).length,
      minutes: Math.round(entries.reduce((n, e) => n + minutesIn(e, dayStart, Math.min(dayStart + DAY, at)), 0)),
    };
  });
  return {
    body: {
      tasks: {
        open: open.length,
        done: tasks.length - open.length,
        overdue: open.filter((t) => due(t) < at).length,
        due_week: open.filter((t) => due(t) >= at && due(t) < at + 7 * DAY).length,
        mine: open.filter((t) => t.assignee_id === person.id).length,
      },
      time: {
        running: [...new Set(entries.filter((e) => e.stopped_at === null).map((e) => e.name))],
        minutes_week: Math.round([...byPerson.values()].reduce((a, b) => a + b, 0)),
        by_person: [...byPerson.entries()].filter(([, m]) => m > 0).sort((a, b) => b[1] - a[1]).map(([name]) => ({ name })),
      },
      people: [...people, ...agentMembers(db, w.id, null)],
      feed,
      attention: open
        .filter((t) => due(t) < at + 7 * DAY || t.priority === "urgent" || t.priority === "high")
        .sort((a, b) => due(a) - due(b) || (PRIORITY_RANK[a.priority ?? "normal"] ?? 2) - (PRIORITY_RANK[b.priority ?? "normal"] ?? 2))
        .slice(0, 10)
        .map((t) => ({ id: t.id, title: t.title, stage: t.stage, assignee: t.assignee, priority: t.priority ?? "normal", due_at: t.due_at })),
      days,
      files: (db.prepare("SELECT COUNT(*) AS n FROM attachments WHERE workspace_id = ? AND state = 'ready'").get(w.id) as { n: number }).n,
      boards: [],
    },
  };
}

export const overviewRoutes: Route[] = [
  { method: "GET", path: "/projects/:project/overview", handler: overview },
];
