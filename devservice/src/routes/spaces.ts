import { canManageSpace, canWork, spaceFor } from "../access.js";
import { forbidden } from "../errors.js";
import type { Context, Route } from "../router.js";
import { spaceCounts, unreadIn } from "../views.js";

function spaceHome({ db, person, params }: Context) {
  const { space, standing } = spaceFor(db, person.id, params.space!);
  const c = spaceCounts(db, space.id, space.workspace_id);
  const channel = db.prepare("SELECT id FROM conversations WHERE space_id = ? AND kind = 'space'").get(space.id) as
    { id: string } | undefined;
  const grant = standing.grants.get(space.id);
  return {
    body: {
      space: {
        id: space.id, project_id: space.workspace_id, name: space.name, color: space.color, purpose: space.purpose,
        brief: "", outcome: "", owner_id: space.owner_id, target_at: null, state: space.state,
        access_mode: space.access_mode, archived_at: space.archived_at, boards: 0, task_prefix: "",
        chat_background: null,
      },
      stats: { open: c.open, done: c.done, overdue: c.overdue, blocked: 0 },
      unread: channel ? unreadIn(db, person.id, channel.id) : 0,
      preference: { favourite: false, following: false, notifications: "activity" },
      can_manage: canManageSpace(standing, space),
      can_edit: grant ? grant !== "viewer" : canWork(standing.role),
      attention: [], decisions: [], activity: [], milestones: [], followers: [], meetings: [], watchers: [],
      agent_briefs: [],
      channel_id: channel?.id ?? null,
      chat_background: null,
    },
  };
}

function spaceAccess({ db, person, params }: Context) {
  const { space, standing } = spaceFor(db, person.id, params.space!);
  if (!canManageSpace(standing, space)) throw forbidden("Only people who manage this Space can see its access.");
  const members = db.prepare(`SELECT p.id AS user_id, p.name, p.email, g.role FROM space_grants g
      JOIN people p ON p.id = g.person_id WHERE g.space_id = ? ORDER BY p.name`).all(space.id);
  return {
    body: {
      mode: space.access_mode,
      can_change_mode: standing.role === "owner" || standing.role === "co-owner" || standing.role === "admin",
      members,
      agents: [],
    },
  };
}

export const spaceRoutes: Route[] = [
  { method: "GET", path: "/spaces/:space", handler: spaceHome },
  { method: "GET", path: "/spaces/:space/access", handler: spaceAccess },
];
