import {
  canManage, effectiveRole, findWorkspace, hasMainAccess, isInside, spaceFor, standing, visibleSpaces, workspaceFor,
  type Standing, type WorkspaceRow,
} from "../access.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, notFound } from "../errors.js";
import type { Context, Route } from "../router.js";
import { DELETED_KEPT_MS } from "../workspaces/lifecycle.js";
import { SPACE_LIMIT, teamLimit } from "../workspaces/plans.js";
import { preferenceOf, spaceSummary } from "../workspaces/spaceViews.js";
import {
  conversationView, memberCount, newTasks, spaceCounts, unreadIn, visibleConversations, workspaceFields,
} from "../views.js";

const SEEN_SECTIONS = ["meetings", "board", "tasks", "time", "files"];

function listEntry(db: Db, personId: string, s: Standing) {
  const conversations = visibleConversations(db, personId, s);
  const unreadBySpace = new Map<string, number>();
  let unread = 0;
  for (const c of conversations) {
    const n = unreadIn(db, personId, c.id);
    unread += n;
    if (c.space_id) unreadBySpace.set(c.space_id, (unreadBySpace.get(c.space_id) ?? 0) + n);
  }
  return {
    ...workspaceFields(s.workspace),
    role: effectiveRole(s),
    main_access: hasMainAccess(s),
    member_count: memberCount(db, s.workspace.id),
    unread_count: unread,
    new_meetings: 0,
    new_board: 0,
    new_tasks: newTasks(db, personId, s),
    new_time: 0,
    new_files: 0,
    sub_projects: visibleSpaces(db, s).map((sp) => {
      const preference = preferenceOf(db, sp.id, personId);
      return {
        id: sp.id,
        name: sp.name,
        color: sp.color,
        access_mode: sp.access_mode,
        favourite: preference.favourite,
        following: preference.following,
        unread: unreadBySpace.get(sp.id) ?? 0,
      };
    }),
  };
}

/** Workspaces the person owned and deleted, while they can still be restored. */
function deletedWorkspaces(db: Db, personId: string, now: number) {
  const rows = db.prepare(`SELECT w.id, w.short_id, w.name FROM workspaces w
      JOIN memberships m ON m.workspace_id = w.id AND m.person_id = ? AND m.role = 'owner'
      WHERE w.deleted_at IS NOT NULL AND w.deleted_at > ? ORDER BY w.deleted_at DESC`).all(personId, now - DELETED_KEPT_MS);
  return { body: { projects: rows } };
}

function listWorkspaces({ db, person, query, now }: Context) {
  if (query.get("deleted") === "true") return deletedWorkspaces(db, person.id, now());
  const rows = db.prepare(`SELECT DISTINCT w.* FROM workspaces w
      LEFT JOIN memberships m ON m.workspace_id = w.id AND m.person_id = ?
      LEFT JOIN spaces s ON s.workspace_id = w.id
      LEFT JOIN space_grants g ON g.space_id = s.id AND g.person_id = ?
      WHERE (m.person_id IS NOT NULL OR g.person_id IS NOT NULL) AND w.deleted_at IS NULL
      ORDER BY w.name`).all(person.id, person.id) as WorkspaceRow[];
  return { body: { projects: rows.map((w) => listEntry(db, person.id, standing(db, person.id, w))) } };
}

function workspaceView({ db, person, params, query }: Context) {
  const workspace = findWorkspace(db, params.ref!);
  if (!workspace) throw notFound("We couldn't find that workspace.");
  const s = standing(db, person.id, workspace);
  const inside = isInside(s);
  if (!inside && workspace.visibility !== "public") throw notFound("We couldn't find that workspace.");
  // Staff suspension closes the workspace to its team until it is lifted; nothing in it changes.
  if ((workspace as { suspended_at?: string | null }).suspended_at) throw new ApiFailure(403, "suspended", "This workspace is suspended.");
  const scope = query.get("scope");
  if (inside && scope && scope !== "all" && scope !== "main") spaceFor(db, person.id, scope);
  return {
    body: {
      project: workspaceFields(workspace),
      role: inside ? effectiveRole(s) : null,
      main_access: hasMainAccess(s),
      member_count: memberCount(db, workspace.id),
      team_limit: teamLimit(workspace),
      description: workspace.description,
      pending_request: !inside && db.prepare("SELECT 1 FROM join_requests WHERE workspace_id = ? AND person_id = ?")
        .get(workspace.id, person.id) !== undefined,
      task_settings: JSON.parse(workspace.task_settings) as unknown,
      chat_background: workspace.chat_background,
      ...(inside ? handoverOf(db, workspace.id, person.id) : {}),
    },
  };
}

/** A pending hand-over, as the people it concerns and the workspace's members see it. */
function handoverOf(db: Db, workspaceId: string, personId: string) {
  const row = db.prepare(`SELECT h.from_id, h.to_id, f.name AS from_name, t.name AS to_name FROM handovers h
      JOIN people f ON f.id = h.from_id JOIN people t ON t.id = h.to_id WHERE h.workspace_id = ?`).get(workspaceId) as
    { from_id: string; to_id: string; from_name: string; to_name: string } | undefined;
  return row ? { handover: { to_me: row.to_id === personId, from_name: row.from_name, to_name: row.to_name } } : {};
}

/** The Spaces answer; the frame and the home ask for active Spaces only, the Spaces page for archived ones too. */
function spacesList(withArchived: boolean) {
  return ({ db, person, params }: Context) => {
    const s = workspaceFor(db, person.id, params.project!);
    const limit = SPACE_LIMIT[s.workspace.plan];
    const active = (db.prepare("SELECT COUNT(*) AS n FROM spaces WHERE workspace_id = ? AND archived_at IS NULL")
      .get(s.workspace.id) as { n: number }).n;
    const full = limit !== null && active >= limit;
    const shown = withArchived ? visibleSpaces(db, s, true) : visibleSpaces(db, s);
    const counted = shown.map((sp) => spaceSummary(db, sp));
    const main = spaceCounts(db, null, s.workspace.id);
    const all = visibleSpaces(db, s, true).map((sp) => spaceCounts(db, sp.id, s.workspace.id));
    return {
      body: {
        sub_projects: counted,
        can_create: hasMainAccess(s) && canManage(s.role) && !s.workspace.read_only && !full,
        full_message: full
          ? limit === 0
            ? "Your plan does not include Spaces beyond the first one. Basic and Pro plans have them."
            : `Your plan allows ${limit} Spaces at once. Archive one or change the plan to make another.`
          : null,
        limit,
        usage: {
          tasks: main.tasks + all.reduce((n, c) => n + c.tasks, 0),
          main_tasks: main.tasks,
          boards: 0,
          main_boards: 0,
          storage_bytes: 0,
        },
      },
    };
  };
}

function markSeen({ db, hub, person, params }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  if (!SEEN_SECTIONS.includes(params.section!)) throw badRequest(`A seen mark is for one of ${SEEN_SECTIONS.join(", ")}.`);
  db.prepare(`INSERT INTO seen_marks (workspace_id, person_id, section, seen_at) VALUES (?, ?, ?, ?)
      ON CONFLICT (workspace_id, person_id, section) DO UPDATE SET seen_at = excluded.seen_at`)
    .run(s.workspace.id, person.id, params.section, new Date().toISOString());
  // The person's other windows and devices clear the badge too.
  hub.toPeople([person.id], { type: "section.seen", user_id: person.id, project_id: s.workspace.id, section: params.section });
  return {};
}

export const projectRoutes: Route[] = [
  { method: "GET", path: "/projects", handler: listWorkspaces },
  { method: "GET", path: "/projects/:ref", handler: workspaceView },
  { method: "GET", path: "/projects/:project/spaces", handler: spacesList(false) },
  { method: "GET", path: "/projects/:project/sub-projects", handler: spacesList(true) },
  { method: "POST", path: "/projects/:project/seen/:section", handler: markSeen },
];
