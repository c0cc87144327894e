// A Space's home and what its editors change there.
import { randomUUID } from "node:crypto";
import { canManageSpace, canWork, spaceFor, type SpaceRow, type Standing } from "../access.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, forbidden, notFound } from "../errors.js";
import type { RealtimeHub } from "../realtime/hub.js";
import type { Context, Route } from "../router.js";
import { spaceCounts, unreadIn } from "../views.js";
import { addTasks } from "../workspaces/lifecycle.js";
import { ACTIVITY_PAGE, preferenceOf, recordSpaceActivity, spaceActivity, type Preference } from "../workspaces/spaceViews.js";
import { object } from "./input.js";

const canEdit = (s: Standing, space: SpaceRow) => {
  if (s.workspace.read_only) return false;
  const grant = s.grants.get(space.id);
  return grant ? grant !== "viewer" : canWork(s.role);
};

function editable(db: Db, personId: string, spaceId: string) {
  const found = spaceFor(db, personId, spaceId);
  if (!canEdit(found.standing, found.space)) throw forbidden("Viewers cannot change this Space.");
  return found;
}

function announce(hub: RealtimeHub, space: SpaceRow): void {
  hub.toWorkspace(space.workspace_id, { type: "space.changed", project_id: space.workspace_id, space_id: space.id });
}

function limited(input: Record<string, unknown>, name: string, max: number, required = false): string {
  const value = input[name] ?? "";
  if (typeof value !== "string" || value.length > max) throw badRequest(`${name} is text of at most ${max} characters.`);
  if (required && value.trim() === "") throw badRequest(`${name} is required.`);
  return value;
}

const nowIso = () => new Date().toISOString();

function home({ db, person, params }: Context) {
  const { space, standing } = spaceFor(db, person.id, params.space!);
  const c = spaceCounts(db, space.id, space.workspace_id);
  const channel = db.prepare("SELECT id FROM conversations WHERE space_id = ? AND kind = 'space'").get(space.id) as
    { id: string } | undefined;
  const now = nowIso();
  const attention = db.prepare(`SELECT t.id, t.title, t.number, t.priority, t.due_at, p.name AS assignee FROM tasks t
      JOIN stages st ON st.id = t.stage_id LEFT JOIN people p ON p.id = t.assignee_id
      WHERE t.space_id = ? AND t.archived_at IS NULL AND st.done = 0 AND t.due_at IS NOT NULL AND t.due_at < ?
      ORDER BY t.due_at LIMIT 20`).all(space.id, now) as { id: string; title: string; number: number; priority: string | null; due_at: string; assignee: string | null }[];
  const decisions = db.prepare(`SELECT d.id, d.title, d.state, d.body, p.name AS author, d.updated_at FROM space_decisions d
      LEFT JOIN people p ON p.id = d.author_id WHERE d.space_id = ? ORDER BY d.updated_at DESC`).all(space.id);
  const followers = db.prepare(`SELECT p.id, p.name FROM space_preferences sp JOIN people p ON p.id = sp.person_id
      WHERE sp.space_id = ? AND sp.following = 1 ORDER BY p.name`).all(space.id);
  const meetings = db.prepare(`SELECT id, title, started_at, scheduled_for FROM meetings
      WHERE space_id = ? AND ended_at IS NULL AND (started_at IS NOT NULL OR scheduled_for IS NULL OR scheduled_for > ?)
      ORDER BY COALESCE(started_at, scheduled_for, created_at) LIMIT 10`).all(space.id, now);
  const briefs = db.prepare("SELECT agent_id, instructions FROM space_agent_briefs WHERE space_id = ?").all(space.id);
  return {
    body: {
      space: {
        id: space.id, project_id: space.workspace_id, name: space.name, color: space.color, purpose: space.purpose,
        brief: space.brief, outcome: space.outcome, owner_id: space.owner_id, target_at: space.target_at, state: space.state,
        access_mode: space.access_mode, archived_at: space.archived_at, boards: 0, task_prefix: space.task_prefix,
        chat_background: space.chat_background,
      },
      stats: { open: c.open, done: c.done, overdue: c.overdue, blocked: 0 },
      unread: channel ? unreadIn(db, person.id, channel.id) : 0,
      preference: preferenceOf(db, space.id, person.id),
      can_manage: canManageSpace(standing, space),
      can_edit: canEdit(standing, space),
      attention: attention.map((t) => ({
        id: t.id, title: t.title, number: t.number, ticket_key: space.task_prefix ? `${space.task_prefix}-${t.number}` : null,
        priority: t.priority ?? "normal", blocked: false, assignee: t.assignee, due_at: t.due_at,
      })),
      decisions,
      activity: spaceActivity(db, space.id),
      milestones: db.prepare(`SELECT id, title, due_at, completed_at FROM tasks WHERE space_id = ? AND milestone = 1 AND archived_at IS NULL
          ORDER BY due_at IS NULL, due_at, number`).all(space.id),
      followers,
      meetings,
      watchers: [],
      agent_briefs: briefs,
      channel_id: channel?.id ?? null,
      chat_background: space.chat_background,
    },
  };
}

function olderActivity({ db, person, params, query }: Context) {
  const { space } = spaceFor(db, person.id, params.space!);
  const before = query.get("before");
  const row = before ? db.prepare("SELECT seq FROM space_activity WHERE id = ? AND space_id = ?").get(before, space.id) as { seq: number } | undefined : undefined;
  if (before && !row) throw notFound("That activity entry is not in this Space.");
  return { body: { activity: spaceActivity(db, space.id, row?.seq), page: ACTIVITY_PAGE } };
}

const NOTIFICATIONS: Preference["notifications"][] = ["mentions", "activity", "digest", "muted"];

function preferences({ db, hub, person, params, body }: Context) {
  const { space } = spaceFor(db, person.id, params.space!);
  const input = object(body);
  const current = preferenceOf(db, space.id, person.id);
  const next: Preference = {
    favourite: typeof input.favourite === "boolean" ? input.favourite : current.favourite,
    following: typeof input.following === "boolean" ? input.following : current.following,
    notifications: NOTIFICATIONS.includes(input.notifications as Preference["notifications"])
      ? input.notifications as Preference["notifications"] : current.notifications,
  };
  db.prepare(`INSERT INTO space_preferences (space_id, person_id, favourite, following, notifications) VALUES (?, ?, ?, ?, ?)
      ON CONFLICT (space_id, person_id) DO UPDATE SET favourite = excluded.favourite, following = excluded.following,
      notifications = excluded.notifications`)
    .run(space.id, person.id, next.favourite ? 1 : 0, next.following ? 1 : 0, next.notifications);
  // The sidebar's favourites come from the workspace list.
  hub.toPeople([person.id], { type: "project.changed", project_id: space.workspace_id });
  return { body: { preference: next } };
}

const TEMPLATES: Record<string, { brief: string; tasks: string[] }> = {
  delivery: {
    brief: "## What we are delivering\n\nWrite the outcome in one sentence, then who it is for.\n\n## How we work\n\n- One owner per task\n- A review every Friday",
    tasks: ["Agree the scope and what done looks like", "Break the work into first tasks", "Set the first review date"],
  },
  bugs: {
    brief: "## Bugs and features\n\nReport a bug with what you did, what you expected and what happened instead.\n\n## Triage\n\nNew reports are sorted every Monday.",
    tasks: ["Triage the open reports", "Pick the next three fixes", "Write down how to report a bug"],
  },
  launch: {
    brief: "## Launch\n\nThe date, the audience and the one thing people should remember.\n\n## Checklist\n\n- Announcement\n- Launch day plan",
    tasks: ["Write the announcement", "Prepare the launch checklist", "Plan the launch day"],
  },
};

function template({ db, hub, person, params, body }: Context) {
  const { space } = editable(db, person.id, params.space!);
  const key = object(body).template;
  const chosen = typeof key === "string" ? TEMPLATES[key] : undefined;
  if (!chosen) throw badRequest(`template is one of ${Object.keys(TEMPLATES).join(", ")}.`);
  const tasks = (db.prepare("SELECT COUNT(*) AS n FROM tasks WHERE space_id = ?").get(space.id) as { n: number }).n;
  if (tasks > 0) throw new ApiFailure(409, "conflict", "A template is applied only while the Space is empty.");
  db.transaction(() => {
    db.prepare("UPDATE spaces SET brief = CASE WHEN brief = '' THEN ? ELSE brief END WHERE id = ?").run(chosen.brief, space.id);
    addTasks(db, space.workspace_id, space.id, chosen.tasks, person.id);
    recordSpaceActivity(db, space.id, person.id, "started the Space from a template");
  })();
  announce(hub, space);
  hub.toWorkspace(space.workspace_id, { type: "tasks.reload", project_id: space.workspace_id });
  return {};
}

const STATES = ["active", "paused", "completed"];

function settings({ db, hub, person, params, body }: Context) {
  const { space, standing } = editable(db, person.id, params.space!);
  const input = object(body);
  const name = limited(input, "name", 60, true).trim();
  const prefix = limited(input, "task_prefix", 12).trim().toUpperCase();
  if (prefix !== "" && !/^[A-Z0-9]+$/.test(prefix)) throw badRequest("The ticket prefix holds letters and digits only.");
  const state = input.state ?? space.state;
  if (typeof state !== "string" || !STATES.includes(state)) throw badRequest(`state is one of ${STATES.join(", ")}.`);
  const owner = input.owner_id ?? null;
  if (owner !== null) {
    const member = typeof owner === "string" && db.prepare("SELECT 1 FROM memberships WHERE workspace_id = ? AND person_id = ?")
      .get(standing.workspace.id, owner);
    if (!member) throw badRequest("The owner is a member of the workspace.");
  }
  const target = input.target_at ?? null;
  if (target !== null && (typeof target !== "string" || Number.isNaN(Date.parse(target)))) throw badRequest("target_at is a date and time, or null.");
  db.prepare(`UPDATE spaces SET name = ?, task_prefix = ?, purpose = ?, outcome = ?, brief = ?, owner_id = ?, target_at = ?, state = ?
      WHERE id = ?`).run(name, prefix, limited(input, "purpose", 500), limited(input, "outcome", 2000), limited(input, "brief", 12000),
    owner, target === null ? null : new Date(target as string).toISOString(), state, space.id);
  recordSpaceActivity(db, space.id, person.id, "updated the Space settings");
  announce(hub, space);
  hub.toWorkspace(space.workspace_id, { type: "project.changed", project_id: space.workspace_id });
  return {};
}

function decisionFields(input: Record<string, unknown>, fallbackState: string) {
  const title = limited(input, "title", 200, true).trim();
  const state = input.state ?? fallbackState;
  if (state !== "proposed" && state !== "decided" && state !== "superseded") throw badRequest('state is "proposed", "decided" or "superseded".');
  return { title, body: limited(input, "body", 12000), state };
}

function addDecision({ db, hub, person, params, body }: Context) {
  const { space } = editable(db, person.id, params.space!);
  const d = decisionFields(object(body), "proposed");
  const id = randomUUID();
  const now = nowIso();
  db.prepare(`INSERT INTO space_decisions (id, space_id, title, body, state, author_id, created_at, updated_at)
      VALUES (?, ?, ?, ?, ?, ?, ?, ?)`).run(id, space.id, d.title, d.body, d.state, person.id, now, now);
  recordSpaceActivity(db, space.id, person.id, `recorded the decision "${d.title}"`, now);
  announce(hub, space);
  return { status: 201, body: { decision: { id, ...d } } };
}

function editDecision({ db, hub, person, params, body }: Context) {
  const { space } = editable(db, person.id, params.space!);
  const d = decisionFields(object(body), "proposed");
  const changed = db.prepare("UPDATE space_decisions SET title = ?, body = ?, state = ?, updated_at = ? WHERE id = ? AND space_id = ?")
    .run(d.title, d.body, d.state, nowIso(), params.decision!, space.id);
  if (changed.changes === 0) throw notFound("That decision is not in this Space.");
  announce(hub, space);
  return { body: { decision: { id: params.decision, ...d } } };
}

function agentBrief({ db, hub, person, params, body }: Context) {
  const { space } = editable(db, person.id, params.space!);
  const agent = db.prepare("SELECT person_id FROM chat_agents WHERE person_id = ? AND workspace_id = ? AND removed_at IS NULL")
    .get(params.agent!, space.workspace_id);
  if (!agent) throw notFound("That agent is not on this workspace.");
  const instructions = limited(object(body), "instructions", 12000);
  db.prepare(`INSERT INTO space_agent_briefs (space_id, agent_id, instructions) VALUES (?, ?, ?)
      ON CONFLICT (space_id, agent_id) DO UPDATE SET instructions = excluded.instructions`).run(space.id, params.agent!, instructions);
  announce(hub, space);
  return {};
}

export function backgroundKey(input: Record<string, unknown>): string | null {
  const value = input.background;
  if (value === null) return null;
  if (typeof value !== "string" || !/^[a-z][a-z-]{0,39}$/.test(value)) throw badRequest("background is a background key, or null.");
  return value;
}

function background({ db, hub, person, params, body }: Context) {
  const { space, standing } = spaceFor(db, person.id, params.space!);
  if (!canManageSpace(standing, space)) throw forbidden("Only people who manage this Space can change its background.");
  db.prepare("UPDATE spaces SET chat_background = ? WHERE id = ?").run(backgroundKey(object(body)), space.id);
  announce(hub, space);
  return {};
}

export const spaceRoutes: Route[] = [
  { method: "GET", path: "/spaces/:space", handler: home },
  { method: "PUT", path: "/spaces/:space", handler: settings },
  { method: "GET", path: "/spaces/:space/activity", handler: olderActivity },
  { method: "PUT", path: "/spaces/:space/preferences", handler: preferences },
  { method: "POST", path: "/spaces/:space/template", handler: template },
  { method: "POST", path: "/spaces/:space/decisions", handler: addDecision },
  { method: "PUT", path: "/spaces/:space/decisions/:decision", handler: editDecision },
  { method: "PUT", path: "/spaces/:space/agents/:agent", handler: agentBrief },
  { method: "PUT", path: "/spaces/:space/background", handler: background },
];
