// Reports, the staff log, plugin reviews, the price-rise notice and the GitHub app.
import { randomBytes } from "node:crypto";
import { ApiFailure, badRequest, notFound } from "../errors.js";
import { iso, type StaffCall, type StaffDeps, type StaffRouteSpec } from "./core.js";

interface ReportRow {
  id: string; workspace_id: string; project_name: string; short_id: string; reason: string; target_type: string; target_id: string;
  reporter_name: string; created_at: string; handled_at: string | null; note: string | null; status: string; resolution: string | null;
}

function snapshot(call: StaffCall, r: ReportRow) {
  if (r.target_type !== "message") return { name: r.project_name };
  const m = call.db.prepare("SELECT m.body, p.name AS author_name FROM messages m JOIN people p ON p.id = m.author_id WHERE m.id = ?").get(r.target_id) as
    { body: string; author_name: string } | undefined;
  return { author_name: m?.author_name ?? "Unknown", body: m?.body ?? "" };
}

function report(call: StaffCall): ReportRow {
  const r = call.db.prepare(`SELECT r.*, w.name AS project_name, w.short_id, p.name AS reporter_name FROM reports r
      JOIN workspaces w ON w.id = r.workspace_id JOIN people p ON p.id = r.reporter_id WHERE r.id = ?`).get(call.params.id) as ReportRow | undefined;
  if (!r) throw notFound("There is no such report.");
  return r;
}

const RESOLUTIONS: Record<string, string> = {
  dismiss: "Dismissed", remove_message: "Message removed", suspend_project: "Workspace suspended", close_author: "Author's account closed",
};

export function moderationSpecs(deps: StaffDeps): StaffRouteSpec[] {
  return [
    {
      method: "GET", path: "/reports",
      handler: (call) => {
        const status = call.query.get("status") ?? "open";
        if (!["open", "actioned", "dismissed"].includes(status)) throw badRequest('status is "open", "actioned" or "dismissed".');
        const rows = call.db.prepare(`SELECT r.*, w.name AS project_name, w.short_id, p.name AS reporter_name FROM reports r
            JOIN workspaces w ON w.id = r.workspace_id JOIN people p ON p.id = r.reporter_id WHERE r.status = ? ORDER BY r.created_at DESC LIMIT 200`)
          .all(status) as ReportRow[];
        return {
          body: {
            reports: rows.map((r) => ({
              id: r.id, project_name: r.project_name, project_short_id: r.short_id, reason: r.reason, target_type: r.target_type,
              reporter_name: r.reporter_name, created_at: r.created_at, handled_at: r.handled_at, snapshot: snapshot(call, r),
              note: r.note, status: r.status, resolution: r.resolution,
            })),
          },
        };
      },
    },
    {
      method: "GET", path: "/reports/:id/context",
      handler: (call) => {
        const r = report(call);
        if (r.target_type !== "message") throw badRequest("Only a reported message has messages around it.");
        const m = call.db.prepare("SELECT conversation_id, seq FROM messages WHERE id = ?").get(r.target_id) as { conversation_id: string; seq: number } | undefined;
        if (!m) throw notFound("That message is gone.");
        const rows = call.db.prepare(`SELECT m.id, p.name AS author, m.body, m.deleted_at IS NOT NULL AS deleted FROM messages m
            JOIN people p ON p.id = m.author_id WHERE m.conversation_id = ? AND m.seq BETWEEN ? AND ? ORDER BY m.seq`)
          .all(m.conversation_id, m.seq - 5, m.seq + 5) as { id: string; author: string; body: string; deleted: number }[];
        call.log("Looked around a reported message", null, { project: r.short_id, type: "report", id: r.id });
        return { body: { messages: rows.map((x) => ({ ...x, body: x.deleted ? "" : x.body, deleted: x.deleted === 1, reported: x.id === r.target_id })) } };
      },
    },
    {
      method: "POST", path: "/reports/:id/resolve",
      handler: (call) => {
        const r = report(call);
        if (r.status !== "open") throw new ApiFailure(409, "conflict", "That report was already handled.");
        const input = call.body as Record<string, unknown>;
        const action = typeof input.action === "string" ? input.action : "";
        if (!(action in RESOLUTIONS)) throw badRequest('action is "dismiss", "remove_message", "suspend_project" or "close_author".');
        const note = typeof input.note === "string" && input.note.trim() ? input.note.trim().slice(0, 500) : null;
        const now = iso(call.now());
        if ((action === "remove_message" || action === "close_author") && r.target_type !== "message") throw badRequest("That action is for reported messages.");
        if (action === "remove_message") call.db.prepare("UPDATE messages SET deleted_at = ? WHERE id = ?").run(now, r.target_id);
        if (action === "suspend_project") {
          call.db.prepare("UPDATE workspaces SET suspended_at = ?, suspended_reason = ? WHERE id = ?").run(now, note ?? "Reported: " + r.reason, r.workspace_id);
        }
        if (action === "close_author") {
          const author = call.db.prepare("SELECT author_id FROM messages WHERE id = ?").get(r.target_id) as { author_id: string } | undefined;
          if (author) call.db.prepare("UPDATE people SET closed_at = COALESCE(closed_at, ?), closed_reason = ? WHERE id = ?").run(now, note ?? "Reported: " + r.reason, author.author_id);
        }
        call.db.prepare("UPDATE reports SET status = ?, handled_at = ?, resolution = ? WHERE id = ?")
          .run(action === "dismiss" ? "dismissed" : "actioned", now, RESOLUTIONS[action]! + (note ? ": " + note : ""), r.id);
        call.log("Report: " + RESOLUTIONS[action]!.toLowerCase(), note, { project: r.short_id, type: "report", id: r.id });
        return {};
      },
    },
    {
      method: "GET", path: "/log",
      handler: (call) => ({
        body: {
          log: call.db.prepare(`SELECT id, staff_name, action, note, created_at, project_short_id, target_type, target_id FROM staff_log
              ORDER BY created_at DESC, rowid DESC LIMIT 500`).all(),
        },
      }),
    },
    {
      method: "GET", path: "/plugins",
      handler: (call) => {
        const rows = call.db.prepare(`SELECT g.id, g.name, g.version, p.name AS publisher_name, g.price_cents, g.manifest, g.created_at, g.updated_at
            FROM plugins g JOIN people p ON p.id = g.publisher_id WHERE g.status = 'pending' ORDER BY g.updated_at`).all() as { manifest: string }[];
        return {
          body: {
            plugins: rows.map(({ manifest, ...r }) => {
              const m = parseManifest(manifest);
              return { ...r, skills: m.skills.length, servers: m.mcp_servers.length, connectors: m.connectors.length };
            }),
          },
        };
      },
    },
    {
      method: "GET", path: "/plugins/:id",
      handler: (call) => {
        const g = call.db.prepare("SELECT id, name, version, price_cents, description, manifest FROM plugins WHERE id = ?").get(call.params.id) as
          { id: string; name: string; manifest: string } | undefined;
        if (!g) throw notFound("There is no such plugin.");
        call.log("Opened plugin for review", g.name, { type: "plugin", id: g.id });
        return { body: { plugin: { ...g, manifest: parseManifest(g.manifest) } } };
      },
    },
    {
      method: "POST", path: "/plugins/:id/review",
      handler: (call) => {
        const g = call.db.prepare("SELECT id, name, status FROM plugins WHERE id = ?").get(call.params.id) as { id: string; name: string; status: string } | undefined;
        if (!g) throw notFound("There is no such plugin.");
        const input = call.body as Record<string, unknown>;
        const note = typeof input.note === "string" ? input.note.trim().slice(0, 2000) : "";
        if (input.decision !== "approve" && input.decision !== "reject") throw badRequest('decision is "approve" or "reject".');
        if (input.decision === "reject" && !note) throw badRequest("Write a note to the publisher to send it back.");
        if (g.status !== "pending") throw new ApiFailure(409, "conflict", "That plugin is not waiting for review.");
        call.db.prepare("UPDATE plugins SET status = ?, review_note = ? WHERE id = ?").run(input.decision === "approve" ? "approved" : "rejected", note || null, g.id);
        call.log(input.decision === "approve" ? `Approved plugin ${g.name}` : `Sent back plugin ${g.name}`, note || null, { type: "plugin", id: g.id });
        return {};
      },
    },
    {
      method: "POST", path: "/price-change",
      handler: (call) => {
        const input = call.body as Record<string, unknown>;
        const plan = input.plan;
        const texts = ["old_price", "new_price", "effective_date"].map((k) => (typeof input[k] === "string" ? (input[k] as string).trim() : ""));
        if ((plan !== "basic" && plan !== "pro") || texts.some((t) => !t || t.length > 40)) throw badRequest("Give the plan, both prices and the date.");
        const [oldPrice, newPrice, date] = texts as [string, string, string];
        const day = /^\d{4}-\d{2}-\d{2}$/.test(date) ? Date.parse(date + "T00:00:00Z") : NaN;
        if (Number.isNaN(day)) throw badRequest("Give the date as year-month-day.");
        if (day < call.now() + 30 * 86_400_000) throw badRequest("The terms promise 30 days' notice: choose a date at least 30 days away.");
        const owners = call.db.prepare(`SELECT DISTINCT p.email FROM workspaces w JOIN memberships m ON m.workspace_id = w.id AND m.role = 'owner'
            JOIN people p ON p.id = m.person_id WHERE w.plan = ? AND w.deleted_at IS NULL AND p.email <> ''`).all(plan) as { email: string }[];
        for (const o of owners) {
          deps.mail.send({
            to: o.email, subject: `Vorpin ${plan === "pro" ? "Pro" : "Basic"} goes from ${oldPrice} to ${newPrice} on ${date}`,
            text: `From ${date}, Vorpin ${plan === "pro" ? "Pro" : "Basic"} costs ${newPrice} a month instead of ${oldPrice}. You can change plan or cancel before then.`, link: null,
          }, call.now());
        }
        call.log(`Sent price-rise notice for ${plan}`, `${oldPrice} to ${newPrice} from ${date}, ${owners.length} owners`, { type: "price" });
        return { body: { sent: owners.length } };
      },
    },
    {
      method: "GET", path: "/github-app",
      handler: (call) => {
        let row = call.db.prepare("SELECT * FROM github_app WHERE one = 1").get() as { slug: string | null; state: string; created_at: string | null; modified_at: string | null } | undefined;
        if (!row) {
          row = { slug: null, state: randomBytes(16).toString("hex"), created_at: null, modified_at: null };
          call.db.prepare("INSERT INTO github_app (one, slug, state) VALUES (1, NULL, ?)").run(row.state);
        }
        const caller = typeof call.headers.origin === "string" && deps.appOrigins.has(call.headers.origin) ? call.headers.origin : deps.webAppOrigin;
        return {
          body: {
            configured: row.slug !== null, slug: row.slug, created_at: row.created_at, modified_at: row.modified_at,
            action: deps.providersOrigin() + "/github/settings/apps/new?state=" + row.state,
            manifest: {
              name: "Vorpin", url: deps.webAppOrigin, redirect_url: caller + "/admin/github-app",
              callback_urls: [deps.webAppOrigin + "/connect/github"], public: true, default_permissions: { contents: "read", metadata: "read" },
            },
          },
        };
      },
    },
    {
      method: "POST", path: "/github-app/complete", secret: ["code"],
      handler: (call) => {
        const input = call.body as Record<string, unknown>;
        const row = call.db.prepare("SELECT state FROM github_app WHERE one = 1").get() as { state: string } | undefined;
        if (typeof input.code !== "string" || !/^[A-Za-z0-9_-]{1,100}$/.test(input.code) || !row || input.state !== row.state) {
          throw badRequest("That set-up link does not match. Start again from the staff tools.");
        }
        const slug = "vorpin-" + input.code.slice(0, 8).toLowerCase();
        const now = iso(call.now());
        call.db.prepare("UPDATE github_app SET slug = ?, created_at = COALESCE(created_at, ?), modified_at = ?, state = ? WHERE one = 1")
          .run(slug, now, now, randomBytes(16).toString("hex"));
        call.log("Set up the GitHub app", slug, { type: "github" });
        return { body: { slug } };
      },
    },
  ];
}

interface Manifest {
  mcp_servers: { name: string; url: string; needs_token: boolean; note: string }[];
  connectors: string[];
  skills: { name: string; description: string; body: string; files: Record<string, string> }[];
}

/** A stored manifest, read defensively: anything malformed counts as absent. */
function parseManifest(text: string): Manifest {
  let raw: Record<string, unknown> = {};
  try {
    const v: unknown = JSON.parse(text);
    if (v && typeof v === "object" && !Array.isArray(v)) raw = v as Record<string, unknown>;
  } catch { /* kept empty */ }
  const list = (v: unknown) => (Array.isArray(v) ? v.slice(0, 200) : []);
  const str = (v: unknown) => (typeof v === "string" ? v : "");
  return {
    mcp_servers: list(raw.mcp_servers ?? raw.servers).map((s: Record<string, unknown>) => ({ name: str(s?.name), url: str(s?.url), needs_token: s?.needs_token === true, note: str(s?.note) })),
    connectors: list(raw.connectors).map((c: unknown) => (typeof c === "string" ? c : str((c as Record<string, unknown>)?.name))),
    skills: list(raw.skills).map((s: Record<string, unknown>) => ({
      name: str(s?.name), description: str(s?.description), body: str(s?.body),
      files: s?.files && typeof s.files === "object" ? Object.fromEntries(Object.entries(s.files as Record<string, unknown>).slice(0, 100).map(([k, v]) => [k, str(v)])) : {},
    })),
  };
}
