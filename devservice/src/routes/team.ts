// Managing the team: roles, removals, invitations, requests to join and hand-over.
import {
  canManage, hasMainAccess, workspaceFor, type Role, type Standing, type WorkspaceRow,
} from "../access.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, forbidden, notFound } from "../errors.js";
import type { MailOutbox } from "../mail.js";
import type { RealtimeHub } from "../realtime/hub.js";
import type { Context, Route } from "../router.js";
import { MONTHLY_CREDITS, PLAN_LABEL, PLAN_PRICE_CENTS, teamCount, teamLimit, TOPUP, type Plan } from "../workspaces/plans.js";
import { isRole, mayChangeRole, mayLeave, mayRemoveMember, requireOwner } from "../workspaces/rights.js";
import { makeInvite, renewInvite } from "../workspaces/team.js";
import { email, object } from "./input.js";

export interface TeamDeps {
  mail: MailOutbox;
  webAppOrigin: string;
}

function managing(db: Db, personId: string, ref: string): Standing {
  const s = workspaceFor(db, personId, ref);
  if (!hasMainAccess(s) || !canManage(s.role)) throw forbidden("Only the workspace's owners and admins can do that.");
  return s;
}

const roleOf = (db: Db, workspaceId: string, personId: string) =>
  (db.prepare("SELECT role FROM memberships WHERE workspace_id = ? AND person_id = ?").get(workspaceId, personId) as { role: Role } | undefined)?.role;

const nameOf = (db: Db, id: string) => (db.prepare("SELECT name FROM people WHERE id = ?").get(id) as { name: string } | undefined)?.name ?? "";

function changed(hub: RealtimeHub, workspaceId: string, also: string[] = []): void {
  const frame = { type: "project.changed", project_id: workspaceId };
  hub.toWorkspace(workspaceId, frame);
  if (also.length > 0) hub.toPeople(also, frame);
}

export const teamFull = () =>
  new ApiFailure(409, "team_full", "The team is full on this plan. Upgrade the plan or remove someone first.");

function requireSeat(db: Db, w: WorkspaceRow, now: number): void {
  const limit = teamLimit(w);
  if (limit !== null && teamCount(db, w.id, now) >= limit) throw teamFull();
}

function personDetail({ db, person, params }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  if (!hasMainAccess(s)) throw forbidden("Only the workspace's members can see its team.");
  const row = db.prepare(`SELECT p.id, p.name, p.avatar_url, p.time_zone, m.role, m.joined_at FROM memberships m
      JOIN people p ON p.id = m.person_id WHERE m.workspace_id = ? AND m.person_id = ?`).get(s.workspace.id, params.user!) as
    { id: string; name: string; avatar_url: string | null; time_zone: string | null; role: Role; joined_at: string } | undefined;
  if (!row) throw notFound("That person isn't on this workspace.");
  const open = db.prepare(`SELECT t.id, t.title, t.due_at FROM tasks t JOIN stages st ON st.id = t.stage_id
      WHERE t.workspace_id = ? AND t.assignee_id = ? AND t.archived_at IS NULL AND st.done = 0 AND t.space_id IS NULL
      ORDER BY t.due_at IS NULL, t.due_at, t.number`).all(s.workspace.id, row.id);
  const since = new Date(Date.now() - 30 * 24 * 3_600_000).toISOString();
  const done = (db.prepare(`SELECT COUNT(*) AS n FROM tasks t JOIN stages st ON st.id = t.stage_id
      WHERE t.workspace_id = ? AND t.assignee_id = ? AND st.done = 1 AND t.created_at > ?`).get(s.workspace.id, row.id, since) as { n: number }).n;
  return {
    body: {
      person: { user_id: row.id, name: row.name, avatar_url: row.avatar_url, role: row.role, time_zone: row.time_zone, joined_at: row.joined_at },
      open_tasks: open,
      done_30d: done,
    },
  };
}

function changeRole({ db, hub, person, params, body }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  const to = object(body).role;
  if (!isRole(to)) throw badRequest("role is one of co-owner, admin, member, viewer.");
  const from = roleOf(db, s.workspace.id, params.user!);
  if (!from) throw notFound("That person isn't on this workspace.");
  if (!mayChangeRole(s.role, from, to, params.user === person.id)) throw forbidden("Your role cannot give that role.");
  db.prepare("UPDATE memberships SET role = ? WHERE workspace_id = ? AND person_id = ?").run(to, s.workspace.id, params.user!);
  changed(hub, s.workspace.id);
  return {};
}

function leaveWorkspace(db: Db, workspaceId: string, personId: string): void {
  db.prepare("DELETE FROM memberships WHERE workspace_id = ? AND person_id = ?").run(workspaceId, personId);
  db.prepare("DELETE FROM handovers WHERE workspace_id = ? AND to_id = ?").run(workspaceId, personId);
}

function removeMember({ db, hub, person, params }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  const target = roleOf(db, s.workspace.id, params.user!);
  if (!target) throw notFound("That person isn't on this workspace.");
  if (params.user === person.id) throw badRequest("Leave the workspace instead of removing yourself.");
  if (!mayRemoveMember(s.role, target)) throw forbidden("Your role cannot remove that person.");
  leaveWorkspace(db, s.workspace.id, params.user!);
  changed(hub, s.workspace.id, [params.user!]);
  return {};
}

function leave({ db, hub, person, params }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  if (s.role === "owner") throw forbidden("The owner hands the workspace over before leaving.");
  if (!mayLeave(s.role)) throw badRequest("You are not a member of this workspace.");
  leaveWorkspace(db, s.workspace.id, person.id);
  changed(hub, s.workspace.id, [person.id]);
  return {};
}

function inviteLink(deps: TeamDeps, token: string): string {
  return `${deps.webAppOrigin}/invite/${token}`;
}

function mailInvite(deps: TeamDeps, db: Db, w: WorkspaceRow, by: string, to: string, token: string, now: number): boolean {
  const inviter = nameOf(db, by);
  const link = inviteLink(deps, token);
  return deps.mail.trySend({
    to,
    subject: `${inviter} invited you to ${w.name} on Vorpin`,
    text: `${inviter} invited you to ${w.name} on Vorpin. Open this link to join:\n\n${link}\n\nThe link works once and lasts 7 days.\n`,
    link,
  }, now) !== null;
}

function inviteByEmail(deps: TeamDeps) {
  return ({ db, hub, person, params, body, now }: Context) => {
    const s = managing(db, person.id, params.project!);
    const address = email(object(body));
    const member = db.prepare(`SELECT 1 FROM memberships m JOIN people p ON p.id = m.person_id
        WHERE m.workspace_id = ? AND p.email = ?`).get(s.workspace.id, address);
    if (member) throw new ApiFailure(409, "conflict", `${address} is already on this workspace.`);
    const at = now();
    const pending = db.prepare(`SELECT id FROM invites WHERE workspace_id = ? AND email = ? AND multi = 0 AND used_at IS NULL
        AND cancelled_at IS NULL AND expires_at > ?`).get(s.workspace.id, address, at) as { id: string } | undefined;
    // A second invite to the same address renews the first one instead of holding another seat.
    let token: string;
    let id: string;
    if (pending) {
      id = pending.id;
      token = renewInvite(db, id, at);
    } else {
      requireSeat(db, s.workspace, at);
      ({ id, token } = makeInvite(db, { workspaceId: s.workspace.id, by: person.id, email: address, multi: false, now: at }));
    }
    const sent = mailInvite(deps, db, s.workspace, person.id, address, token, at);
    changed(hub, s.workspace.id);
    return { status: 201, body: { email_sent: sent, invite: { id, email: address } } };
  };
}

function linkInvite(deps: TeamDeps, multi: boolean) {
  return ({ db, hub, person, params, now }: Context) => {
    const s = managing(db, person.id, params.project!);
    const at = now();
    // A group link is made even when the team is full: the limit holds when people join.
    if (!multi) requireSeat(db, s.workspace, at);
    const { token } = makeInvite(db, { workspaceId: s.workspace.id, by: person.id, email: "", multi, now: at });
    changed(hub, s.workspace.id);
    return { status: 201, body: { url: inviteLink(deps, token) } };
  };
}

function pendingEmailInvite(db: Db, workspaceId: string, id: string, now: number) {
  const row = db.prepare(`SELECT id, email, invited_by FROM invites WHERE id = ? AND workspace_id = ? AND used_at IS NULL
      AND cancelled_at IS NULL AND expires_at > ?`).get(id, workspaceId, now) as { id: string; email: string; invited_by: string | null } | undefined;
  if (!row) throw notFound("That invitation is no longer open.");
  return row;
}

function resend(deps: TeamDeps) {
  return ({ db, person, params, now }: Context) => {
    const s = managing(db, person.id, params.project!);
    const at = now();
    const row = pendingEmailInvite(db, s.workspace.id, params.invite!, at);
    if (row.email === "") throw badRequest("A link invitation has no address to send again to.");
    const token = renewInvite(db, row.id, at);
    if (!mailInvite(deps, db, s.workspace, person.id, row.email, token, at)) {
      throw new ApiFailure(502, "mail_failed", "The email didn't go out. Try again in a moment.");
    }
    return {};
  };
}

function cancelInvite({ db, hub, person, params, now }: Context) {
  const s = managing(db, person.id, params.project!);
  const row = pendingEmailInvite(db, s.workspace.id, params.invite!, now());
  db.prepare("UPDATE invites SET cancelled_at = ? WHERE id = ?").run(now(), row.id);
  changed(hub, s.workspace.id);
  return {};
}

function answerRequest(approve: boolean) {
  return ({ db, hub, person, params, now }: Context) => {
    const s = managing(db, person.id, params.project!);
    const request = db.prepare("SELECT id, person_id FROM join_requests WHERE id = ? AND workspace_id = ?")
      .get(params.request!, s.workspace.id) as { id: string; person_id: string } | undefined;
    if (!request) throw notFound("That request to join is no longer open.");
    db.transaction(() => {
      if (approve) {
        requireSeat(db, s.workspace, now());
        db.prepare("INSERT OR IGNORE INTO memberships (workspace_id, person_id, role, joined_at) VALUES (?, ?, 'member', ?)")
          .run(s.workspace.id, request.person_id, new Date(now()).toISOString());
      }
      db.prepare("DELETE FROM join_requests WHERE id = ?").run(request.id);
    })();
    changed(hub, s.workspace.id, [request.person_id]);
    return {};
  };
}

function offerOwnership({ db, hub, person, params, body }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  requireOwner(s.role, "hand the workspace over");
  const to = object(body).user_id;
  const role = typeof to === "string" ? roleOf(db, s.workspace.id, to) : undefined;
  const isAgent = typeof to === "string" && db.prepare("SELECT 1 FROM chat_agents WHERE person_id = ?").get(to);
  if (!role || role === "owner" || isAgent) throw badRequest("The new owner is another person on this workspace.");
  db.prepare(`INSERT INTO handovers (workspace_id, from_id, to_id, created_at) VALUES (?, ?, ?, ?)
      ON CONFLICT (workspace_id) DO UPDATE SET from_id = excluded.from_id, to_id = excluded.to_id, created_at = excluded.created_at`)
    .run(s.workspace.id, person.id, to, new Date().toISOString());
  changed(hub, s.workspace.id);
  return {};
}

function offerFor(db: Db, workspaceId: string) {
  const row = db.prepare("SELECT from_id, to_id FROM handovers WHERE workspace_id = ?").get(workspaceId) as { from_id: string; to_id: string } | undefined;
  if (!row) throw notFound("There is no hand-over offer.");
  return row;
}

function answerOffer(accept: boolean) {
  return ({ db, hub, person, params }: Context) => {
    const s = workspaceFor(db, person.id, params.project!);
    const offer = offerFor(db, s.workspace.id);
    if (offer.to_id !== person.id) throw forbidden("The offer is for someone else.");
    db.transaction(() => {
      if (accept) {
        // The old owner stays as a co-owner; the plan and deleting are the new owner's.
        db.prepare("UPDATE memberships SET role = 'co-owner' WHERE workspace_id = ? AND role = 'owner'").run(s.workspace.id);
        db.prepare("UPDATE memberships SET role = 'owner' WHERE workspace_id = ? AND person_id = ?").run(s.workspace.id, person.id);
      }
      db.prepare("DELETE FROM handovers WHERE workspace_id = ?").run(s.workspace.id);
    })();
    changed(hub, s.workspace.id);
    return {};
  };
}

function withdrawOffer({ db, hub, person, params }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  requireOwner(s.role, "withdraw the offer");
  offerFor(db, s.workspace.id);
  db.prepare("DELETE FROM handovers WHERE workspace_id = ?").run(s.workspace.id);
  changed(hub, s.workspace.id);
  return {};
}

function askOwner(deps: TeamDeps) {
  return ({ db, person, params, now }: Context) => {
    const s = workspaceFor(db, person.id, params.project!);
    if (!hasMainAccess(s)) throw forbidden("Only the workspace's members can ask for an upgrade.");
    if (s.role === "owner") throw badRequest("You own this workspace: upgrade it yourself.");
    const owner = db.prepare(`SELECT p.email, p.name FROM memberships m JOIN people p ON p.id = m.person_id
        WHERE m.workspace_id = ? AND m.role = 'owner'`).get(s.workspace.id) as { email: string; name: string } | undefined;
    if (!owner) throw notFound("This workspace has no owner to ask.");
    const link = `${deps.webAppOrigin}/p/${s.workspace.short_id}/upgrade`;
    deps.mail.trySend({
      to: owner.email,
      subject: `${person.name} asks you to upgrade ${s.workspace.name}`,
      text: `${person.name} would like ${s.workspace.name} on a bigger plan, so more people can join.\n\n${link}\n`,
      link,
    }, now());
    return {};
  };
}

function plans() {
  const keys: Plan[] = ["free", "basic", "pro"];
  return {
    body: {
      plans: keys.map((key) => ({ key, label: PLAN_LABEL[key], price_cents: PLAN_PRICE_CENTS[key], monthly_credits: MONTHLY_CREDITS[key] })),
      currency: "USD",
      topup: TOPUP,
      billed: { currency: "USD" },
    },
  };
}

export function teamRoutes(deps: TeamDeps): Route[] {
  return [
    { method: "GET", path: "/projects/:project/people/:user", handler: personDetail },
    { method: "PUT", path: "/projects/:project/people/:user/role", handler: changeRole },
    { method: "DELETE", path: "/projects/:project/members/:user", handler: removeMember },
    { method: "POST", path: "/projects/:project/leave", handler: leave },
    { method: "POST", path: "/projects/:project/invites", handler: inviteByEmail(deps) },
    { method: "POST", path: "/projects/:project/invites/link", handler: linkInvite(deps, false) },
    { method: "POST", path: "/projects/:project/invites/team-link", handler: linkInvite(deps, true) },
    { method: "POST", path: "/projects/:project/invites/:invite/resend", handler: resend(deps) },
    { method: "DELETE", path: "/projects/:project/invites/:invite", handler: cancelInvite },
    { method: "POST", path: "/projects/:project/join-requests/:request/approve", handler: answerRequest(true) },
    { method: "POST", path: "/projects/:project/join-requests/:request/decline", handler: answerRequest(false) },
    { method: "POST", path: "/projects/:project/handover", handler: offerOwnership },
    { method: "POST", path: "/projects/:project/handover/accept", handler: answerOffer(true) },
    { method: "POST", path: "/projects/:project/handover/decline", handler: answerOffer(false) },
    { method: "DELETE", path: "/projects/:project/handover", handler: withdrawOffer },
    { method: "POST", path: "/projects/:project/billing/ask-owner", handler: askOwner(deps) },
    { method: "GET", path: "/plans", public: true, handler: plans },
  ];
}
