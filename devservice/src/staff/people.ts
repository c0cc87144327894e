// Staff tools for people and workspaces: lists with paging and sorting, details
// (each opening logged) and the changes, each with its reason.
import { randomUUID } from "node:crypto";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, notFound } from "../errors.js";
import { MONTHLY_CREDITS } from "../workspaces/plans.js";
import { iso, likeText, offsetOf, orderFor, PAGE, pageOf, type StaffCall, type StaffDeps, type StaffRouteSpec } from "./core.js";

const AGENT_EMAIL = "%@agents.vorpin.invalid";

interface PersonRow {
  id: string; name: string; email: string; created_at: string; modified_at: string | null; time_zone: string | null;
  suspended_at: string | null; suspended_reason: string | null; closed_at: string | null; closed_reason: string | null;
  reviewer_pro: number; seed_key: string | null;
}

const LAST_ACTIVE = "(SELECT MAX(m.created_at) FROM messages m WHERE m.author_id = p.id)";

function personRow(db: Db, id: string): PersonRow {
  const row = db.prepare(`SELECT * FROM people WHERE id = ? AND email NOT LIKE '${AGENT_EMAIL}'`).get(id) as PersonRow | undefined;
  if (!row) throw notFound("There is no such person.");
  return row;
}

function workspaceRow(db: Db, shortId: string) {
  const row = db.prepare("SELECT * FROM workspaces WHERE short_id = ? AND deleted_at IS NULL").get(shortId.toLowerCase()) as
    { id: string; short_id: string; name: string; plan: "free" | "basic" | "pro"; visibility: string; discoverable: number; read_only: number;
      suspended_at: string | null; suspended_reason: string | null; created_at: string; modified_at: string | null; credits_used: number;
      topup_left: number; makes_used: number; team_limit: number | null } | undefined;
  if (!row) throw notFound("There is no such workspace.");
  return row;
}

function listPeople({ db, query }: StaffCall) {
  const q = (query.get("q") ?? "").trim().slice(0, 200);
  const order = orderFor(query.get("sort"), "p.name", "p.created_at", "p.modified_at", "p.created_at DESC, p.id");
  const sql = `SELECT p.id, p.name, NULLIF(p.email, '') AS email, p.suspended_at, p.closed_at, p.created_at, p.modified_at,
        (SELECT COUNT(*) FROM memberships m JOIN workspaces w ON w.id = m.workspace_id WHERE m.person_id = p.id AND w.deleted_at IS NULL) AS projects,
        (SELECT COUNT(*) FROM memberships m JOIN workspaces w ON w.id = m.workspace_id WHERE m.person_id = p.id AND m.role = 'owner' AND w.deleted_at IS NULL) AS owned,
        ${LAST_ACTIVE} AS last_active_at
      FROM people p
      WHERE p.email NOT LIKE '${AGENT_EMAIL}' AND (? = '' OR p.name LIKE ? ESCAPE '\\' OR p.email LIKE ? ESCAPE '\\')
      ORDER BY ${order}, p.id`;
  const args = [q, likeText(q), likeText(q)];
  const offset = offsetOf(query);
  const rows = pageOf(query.get("sort"), offset, () => db.prepare(sql).all(...args) as { name: string }[],
    () => db.prepare(sql + " LIMIT ? OFFSET ?").all(...args, PAGE, offset) as { name: string }[]);
  return { body: { people: rows } };
}

function personDetail(db: Db, deps: StaffDeps, id: string) {
  const p = personRow(db, id);
  const projects = db.prepare(`SELECT w.short_id, w.name, m.role = 'owner' AS owner, w.plan, w.created_at, w.modified_at,
        (SELECT COUNT(*) FROM memberships x WHERE x.workspace_id = w.id) AS people
      FROM memberships m JOIN workspaces w ON w.id = m.workspace_id WHERE m.person_id = ? AND w.deleted_at IS NULL ORDER BY w.name`)
    .all(id) as { owner: number }[];
  const lastActive = (db.prepare("SELECT MAX(created_at) AS at FROM messages WHERE author_id = ?").get(id) as { at: string | null }).at;
  return {
    person: {
      name: p.name, email: p.email || null, created_at: p.created_at, modified_at: p.modified_at, last_active_at: lastActive,
      time_zone: p.time_zone, suspended_at: p.suspended_at, suspended_reason: p.suspended_reason, closed_at: p.closed_at, closed_reason: p.closed_reason,
    },
    staff: p.seed_key !== null && deps.staff.has(p.seed_key),
    reports_by: (db.prepare("SELECT COUNT(*) AS n FROM reports WHERE reporter_id = ?").get(id) as { n: number }).n,
    projects: projects.map((w) => ({ ...w, owner: w.owner === 1 })),
    reviewer_enabled: p.reviewer_pro === 1,
  };
}

function ownedWorkspaces(db: Db, personId: string) {
  return db.prepare(`SELECT w.id, w.name, w.short_id FROM memberships m JOIN workspaces w ON w.id = m.workspace_id
      WHERE m.person_id = ? AND m.role = 'owner' AND w.deleted_at IS NULL ORDER BY w.name`).all(personId) as { id: string; name: string; short_id: string }[];
}

function removalReview(db: Db, p: PersonRow, mode: "remove" | "reset") {
  const removal = db.prepare("SELECT completed_at, needs_retry FROM account_removals WHERE person_id = ? AND mode = ?").get(p.id, mode) as
    { completed_at: string | null; needs_retry: number } | undefined;
  return {
    projects: ownedWorkspaces(db, p.id),
    confirmation: p.email || p.id,
    removal: removal ? { completed_at: removal.completed_at, needs_retry: removal.needs_retry === 1 } : null,
  };
}

/** Erases the owned workspaces named in the review; a removal also takes the sign-in and memberships elsewhere. */
function runRemoval(call: StaffCall, p: PersonRow, mode: "remove" | "reset") {
  const { db } = call;
  const input = call.body as Record<string, unknown>;
  const review = removalReview(db, p, mode);
  const typed = typeof input.confirmation === "string" ? input.confirmation.trim() : "";
  if (typed !== review.confirmation) throw badRequest("Type the account email or ID exactly as shown.");
  const ids = Array.isArray(input.project_ids) ? input.project_ids.filter((x): x is string => typeof x === "string") : [];
  const owned = review.projects.map((w) => w.id);
  // The list the staff member saw must be the list that goes: a workspace made meanwhile stops it.
  if (ids.length !== owned.length || owned.some((id) => !ids.includes(id))) {
    throw new ApiFailure(409, "conflict", "The workspaces this account owns changed. Load the review again.");
  }
  const now = iso(call.now());
  db.prepare("INSERT OR REPLACE INTO account_removals (person_id, mode, started_at, completed_at, needs_retry) VALUES (?, ?, ?, NULL, 0)").run(p.id, mode, now);
  for (const id of owned) db.prepare("DELETE FROM workspaces WHERE id = ?").run(id);
  if (mode === "remove") {
    db.prepare("DELETE FROM memberships WHERE person_id = ?").run(p.id);
    db.prepare(`UPDATE people SET name = 'Former member', email = '', uid = NULL, avatar_url = NULL, closed_at = COALESCE(closed_at, ?),
        closed_reason = COALESCE(closed_reason, ?), modified_at = ? WHERE id = ?`).run(now, call.reason, now, p.id);
  }
  // The stand-in has no outside stores to clean, so the cleanup ends at once.
  db.prepare("UPDATE account_removals SET completed_at = ? WHERE person_id = ?").run(now, p.id);
  call.log(mode === "remove" ? "Removed account and owned workspaces" : "Reset reviewer demo", call.reason, { type: "user", id: p.id });
  return { body: removalReview(db, { ...p, email: mode === "remove" ? "" : p.email }, mode) };
}

function workspaceSummarySql(where: string, order: string) {
  return `SELECT w.short_id, w.name, w.suspended_at, w.read_only = 1 AS read_only, w.plan, w.created_at, w.modified_at,
      (SELECT p.email FROM memberships m JOIN people p ON p.id = m.person_id WHERE m.workspace_id = w.id AND m.role = 'owner') AS owner_email,
      (SELECT p.name FROM memberships m JOIN people p ON p.id = m.person_id WHERE m.workspace_id = w.id AND m.role = 'owner') AS owner_name,
      (SELECT s.status FROM subscriptions s WHERE s.workspace_id = w.id ORDER BY s.created_at DESC LIMIT 1) AS subscription,
      (SELECT COUNT(*) FROM memberships m JOIN people p ON p.id = m.person_id WHERE m.workspace_id = w.id AND p.email NOT LIKE '${AGENT_EMAIL}') AS people,
      (SELECT COUNT(*) FROM chat_agents a WHERE a.workspace_id = w.id AND a.removed_at IS NULL) AS agents,
      (SELECT COALESCE(SUM(u.credits_milli), 0) / 1000 FROM credit_usage u WHERE u.workspace_id = w.id AND u.at >= ?) AS credits_month,
      (SELECT MAX(m.created_at) FROM messages m JOIN conversations c ON c.id = m.conversation_id WHERE c.workspace_id = w.id) AS last_active
    FROM workspaces w WHERE w.deleted_at IS NULL AND ${where} ORDER BY ${order}, w.short_id`;
}

const monthStart = (now: number) => {
  const d = new Date(now);
  return new Date(Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), 1)).toISOString();
};

function listWorkspaces({ db, query, now }: StaffCall) {
  const q = (query.get("q") ?? "").trim().slice(0, 200);
  const plan = query.get("plan");
  const order = orderFor(query.get("sort"), "w.name", "w.created_at", "w.modified_at", "w.created_at DESC");
  const sql = workspaceSummarySql(`(? = '' OR w.name LIKE ? ESCAPE '\\' OR w.short_id = ? OR EXISTS (SELECT 1 FROM memberships m JOIN people p ON p.id = m.person_id
        WHERE m.workspace_id = w.id AND m.role = 'owner' AND p.email LIKE ? ESCAPE '\\')) AND (? IS NULL OR w.plan = ?)`, order);
  const args = [monthStart(now()), q, likeText(q), q.toLowerCase(), likeText(q.toLowerCase()), plan === "free" || plan === "basic" || plan === "pro" ? plan : null, plan];
  const offset = offsetOf(query);
  type Row = { name: string; read_only: number };
  const rows = pageOf(query.get("sort"), offset, () => db.prepare(sql).all(...args) as Row[], () => db.prepare(sql + " LIMIT ? OFFSET ?").all(...args, PAGE, offset) as Row[]);
  return { body: { projects: rows.map((r) => ({ ...r, read_only: r.read_only === 1 })) } };
}

function count(db: Db, sql: string, ...args: unknown[]): number {
  return (db.prepare(sql).get(...args) as { n: number | null }).n ?? 0;
}

function workspaceDetail(db: Db, shortId: string, now: number) {
  const w = workspaceRow(db, shortId);
  const sub = db.prepare("SELECT s.status, s.cancel_at_period_end, s.current_period_end FROM subscriptions s WHERE s.workspace_id = ? ORDER BY s.created_at DESC LIMIT 1")
    .get(w.id) as { status: string; cancel_at_period_end: number; current_period_end: string | null } | undefined;
  const owner = db.prepare("SELECT p.id, p.email FROM memberships m JOIN people p ON p.id = m.person_id WHERE m.workspace_id = ? AND m.role = 'owner'")
    .get(w.id) as { id: string; email: string } | undefined;
  const month = monthStart(now);
  const usage = db.prepare(`SELECT COALESCE(SUM(credits_milli), 0) AS milli, COALESCE(SUM(cost_micro), 0) AS cost,
      COALESCE(SUM(CASE WHEN kind = 'making' THEN 1 ELSE 0 END), 0) AS made FROM credit_usage WHERE workspace_id = ? AND at >= ? AND own_key_cents IS NULL`)
    .get(w.id, month) as { milli: number; cost: number; made: number };
  const members = db.prepare(`SELECT p.id, p.name, NULLIF(p.email, '') AS email, m.role, p.created_at, p.modified_at,
        CASE WHEN p.email LIKE '${AGENT_EMAIL}' THEN 'agent' ELSE 'person' END AS kind,
        (SELECT MAX(x.created_at) FROM messages x WHERE x.author_id = p.id) AS last_active_at
      FROM memberships m JOIN people p ON p.id = m.person_id WHERE m.workspace_id = ? ORDER BY m.joined_at, p.name`).all(w.id);
  const agents = db.prepare(`SELECT p.name, a.model, a.provider, a.run_mode = 'own' AS own_key, a.paused, a.created_at, p.modified_at
      FROM chat_agents a JOIN people p ON p.id = a.person_id WHERE a.workspace_id = ? AND a.removed_at IS NULL ORDER BY p.name`)
    .all(w.id) as { own_key: number; paused: number }[];
  return {
    project: {
      name: w.name, short_id: w.short_id, plan: w.plan, visibility: w.visibility, discoverable: w.discoverable === 1,
      suspended_at: w.suspended_at, suspended_reason: w.suspended_reason, read_only: w.read_only === 1, owner_id: owner?.id ?? null,
      created_at: w.created_at, modified_at: w.modified_at,
    },
    subscription: sub ? { status: sub.status, cancel_at_period_end: sub.cancel_at_period_end === 1, current_period_end: sub.current_period_end, customer_email: owner?.email || null } : null,
    credits: { monthly_left: Math.max(0, MONTHLY_CREDITS[w.plan] - w.credits_used), monthly_total: MONTHLY_CREDITS[w.plan], bought_left: w.topup_left },
    gifts: count(db, "SELECT SUM(credits) AS n FROM staff_gifts WHERE workspace_id = ?", w.id),
    usage_month: { credits: Math.round(usage.milli / 1000), cost_micro: usage.cost, transcript_minutes: 0, made: w.makes_used },
    limits: { transcript_minutes: w.plan === "pro" ? 3000 : w.plan === "basic" ? 600 : 60, made: w.plan === "pro" ? 200 : w.plan === "basic" ? 50 : 10,
      meeting: w.plan === "free" ? 10 : 100, team: w.team_limit ?? (w.plan === "free" ? 10 : 1000) },
    counts: {
      messages: count(db, "SELECT COUNT(*) AS n FROM messages m JOIN conversations c ON c.id = m.conversation_id WHERE c.workspace_id = ? AND m.deleted_at IS NULL", w.id),
      chats: count(db, "SELECT COUNT(*) AS n FROM conversations WHERE workspace_id = ?", w.id),
      tasks_open: count(db, "SELECT COUNT(*) AS n FROM tasks t JOIN stages s ON s.id = t.stage_id WHERE t.workspace_id = ? AND s.done = 0", w.id),
      tasks_done: count(db, "SELECT COUNT(*) AS n FROM tasks t JOIN stages s ON s.id = t.stage_id WHERE t.workspace_id = ? AND s.done = 1", w.id),
      files: count(db, "SELECT COUNT(*) AS n FROM attachments WHERE workspace_id = ?", w.id),
      file_bytes: count(db, "SELECT SUM(bytes) AS n FROM attachments WHERE workspace_id = ?", w.id),
      boards: count(db, "SELECT COUNT(*) AS n FROM boards WHERE workspace_id = ?", w.id),
      meetings: count(db, "SELECT COUNT(*) AS n FROM meetings WHERE workspace_id = ?", w.id),
    },
    reports: count(db, "SELECT COUNT(*) AS n FROM reports WHERE workspace_id = ?", w.id),
    members,
    agents: agents.map((a) => ({ ...a, own_key: a.own_key === 1, paused: a.paused === 1 })),
  };
}

function closeAccount(call: StaffCall, id: string) {
  const now = iso(call.now());
  call.db.prepare("UPDATE people SET closed_at = ?, closed_reason = ?, modified_at = ?, suspended_at = NULL WHERE id = ?").run(now, call.reason, now, id);
}

export function peopleSpecs(deps: StaffDeps): StaffRouteSpec[] {
  const person = (call: StaffCall) => personRow(call.db, call.params.id!);
  const touch = (call: StaffCall, id: string) => call.db.prepare("UPDATE people SET modified_at = ? WHERE id = ?").run(iso(call.now()), id);
  const touchWorkspace = (call: StaffCall, id: string) => call.db.prepare("UPDATE workspaces SET modified_at = ? WHERE id = ?").run(iso(call.now()), id);
  return [
    { method: "GET", path: "/me", handler: () => ({ body: { staff: true } }) },
    { method: "GET", path: "/people", handler: listPeople },
    {
      method: "GET", path: "/people/:id",
      handler: (call) => {
        const body = personDetail(call.db, deps, call.params.id!);
        call.log("Opened person", body.person.name, { type: "user", id: call.params.id! });
        return { body };
      },
    },
    {
      method: "POST", path: "/people/:id/suspend", reason: true,
      handler: (call) => {
        const p = person(call);
        if (p.closed_at) throw new ApiFailure(409, "conflict", "That account is closed.");
        if (p.seed_key !== null && deps.staff.has(p.seed_key)) throw new ApiFailure(409, "conflict", "Staff accounts are not suspended from here.");
        call.db.prepare("UPDATE people SET suspended_at = ?, suspended_reason = ? WHERE id = ?").run(iso(call.now()), call.reason, p.id);
        touch(call, p.id);
        call.log("Suspended sign-in", call.reason, { type: "user", id: p.id });
        return {};
      },
    },
    {
      method: "DELETE", path: "/people/:id/suspend", reason: true,
      handler: (call) => {
        const p = person(call);
        call.db.prepare("UPDATE people SET suspended_at = NULL, suspended_reason = NULL WHERE id = ?").run(p.id);
        touch(call, p.id);
        call.log("Let them back in", call.reason, { type: "user", id: p.id });
        return {};
      },
    },
    {
      method: "POST", path: "/people/:id/close", reason: true,
      handler: (call) => {
        const p = person(call);
        if (p.closed_at) throw new ApiFailure(409, "conflict", "That account is already closed.");
        if (p.seed_key !== null && deps.staff.has(p.seed_key)) throw new ApiFailure(409, "conflict", "Staff accounts are not closed from here.");
        closeAccount(call, p.id);
        call.log("Closed the account", call.reason, { type: "user", id: p.id });
        return {};
      },
    },
    {
      method: "POST", path: "/people/:id/reviewer", reason: true,
      handler: (call) => {
        const p = person(call);
        if (p.email.toLowerCase() !== deps.reviewerEmail.toLowerCase()) throw new ApiFailure(409, "conflict", "That is not the store reviewer's account.");
        call.db.prepare("UPDATE people SET reviewer_pro = 1 WHERE id = ?").run(p.id);
        touch(call, p.id);
        call.log("Enabled reviewer Pro", call.reason, { type: "user", id: p.id });
        return {};
      },
    },
    { method: "GET", path: "/people/:id/remove", handler: (call) => ({ body: removalReview(call.db, person(call), "remove") }) },
    { method: "POST", path: "/people/:id/remove", reason: true, handler: (call) => runRemoval(call, person(call), "remove") },
    {
      method: "GET", path: "/people/:id/review-reset",
      handler: (call) => ({ body: removalReview(call.db, person(call), "reset") }),
    },
    {
      method: "POST", path: "/people/:id/review-reset", reason: true,
      handler: (call) => {
        const p = person(call);
        if (p.email.toLowerCase() !== deps.reviewerEmail.toLowerCase()) throw new ApiFailure(409, "conflict", "That is not the store reviewer's account.");
        return runRemoval(call, p, "reset");
      },
    },
    { method: "GET", path: "/projects", handler: listWorkspaces },
    {
      method: "GET", path: "/projects/:short_id",
      handler: (call) => {
        const body = workspaceDetail(call.db, call.params.short_id!, call.now());
        call.log("Opened workspace", body.project.name, { project: body.project.short_id, type: "project", id: body.project.short_id });
        return { body };
      },
    },
    {
      method: "POST", path: "/projects/:short_id/credits", reason: true,
      handler: (call) => {
        const w = workspaceRow(call.db, call.params.short_id!);
        const credits = (call.body as Record<string, unknown>).credits;
        if (typeof credits !== "number" || !Number.isInteger(credits) || credits < 1 || credits > 1_000_000) throw badRequest("Give a whole number of credits from 1 to 1,000,000.");
        call.db.prepare("UPDATE workspaces SET topup_left = topup_left + ? WHERE id = ?").run(credits, w.id);
        call.db.prepare("INSERT INTO staff_gifts (id, workspace_id, credits, staff_id, created_at) VALUES (?, ?, ?, ?, ?)")
          .run(randomUUID(), w.id, credits, call.person.id, iso(call.now()));
        touchWorkspace(call, w.id);
        call.log(`Gave ${credits} credits`, call.reason, { project: w.short_id, type: "project", id: w.short_id });
        return {};
      },
    },
    {
      method: "POST", path: "/projects/:short_id/plan", reason: true,
      handler: (call) => {
        const w = workspaceRow(call.db, call.params.short_id!);
        const plan = (call.body as Record<string, unknown>).plan;
        if (plan !== "free" && plan !== "basic" && plan !== "pro") throw badRequest('plan is "free", "basic" or "pro".');
        if (call.db.prepare("SELECT 1 FROM subscriptions WHERE workspace_id = ? AND status IN ('active', 'past_due')").get(w.id)) {
          throw new ApiFailure(409, "conflict", "This workspace has a subscription, so its plan follows what it pays for.");
        }
        call.db.prepare("UPDATE workspaces SET plan = ? WHERE id = ?").run(plan, w.id);
        touchWorkspace(call, w.id);
        call.log(`Changed plan from ${w.plan} to ${plan}`, call.reason, { project: w.short_id, type: "project", id: w.short_id });
        return {};
      },
    },
    {
      method: "POST", path: "/projects/:short_id/suspend", reason: true,
      handler: (call) => {
        const w = workspaceRow(call.db, call.params.short_id!);
        call.db.prepare("UPDATE workspaces SET suspended_at = ?, suspended_reason = ? WHERE id = ?").run(iso(call.now()), call.reason, w.id);
        touchWorkspace(call, w.id);
        call.log("Suspended workspace", call.reason, { project: w.short_id, type: "project", id: w.short_id });
        return {};
      },
    },
    {
      method: "DELETE", path: "/projects/:short_id/suspend", reason: true,
      handler: (call) => {
        const w = workspaceRow(call.db, call.params.short_id!);
        call.db.prepare("UPDATE workspaces SET suspended_at = NULL, suspended_reason = NULL WHERE id = ?").run(w.id);
        touchWorkspace(call, w.id);
        call.log("Lifted suspension", call.reason, { project: w.short_id, type: "project", id: w.short_id });
        return {};
      },
    },
    {
      method: "POST", path: "/accounts/close", reason: true,
      handler: (call) => {
        const email = (call.body as Record<string, unknown>).email;
        if (typeof email !== "string" || !email.trim()) throw badRequest("Give the account's email.");
        const p = call.db.prepare(`SELECT * FROM people WHERE lower(email) = ? AND email NOT LIKE '${AGENT_EMAIL}'`).get(email.trim().toLowerCase()) as PersonRow | undefined;
        if (!p) throw notFound("No account has that email.");
        if (p.closed_at) throw new ApiFailure(409, "conflict", "That account is already closed.");
        if (p.seed_key !== null && deps.staff.has(p.seed_key)) throw new ApiFailure(409, "conflict", "Staff accounts are not closed from here.");
        closeAccount(call, p.id);
        call.log("Closed the account", call.reason, { type: "user", id: p.id });
        return {};
      },
    },
  ];
}
