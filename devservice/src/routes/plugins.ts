// Plugins: published bundles of skills, tool servers and connectors, reviewed before
// they are listed, free or paid. Publishers keep 80 percent of sales.
import { randomUUID } from "node:crypto";
import { isIP } from "node:net";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, forbidden, notFound } from "../errors.js";
import type { ExtensionsRuntime } from "../extensions/runtime.js";
import { returnOrigin } from "../extensions/runtime.js";
import { checkSkillName, SKILL_LIMITS } from "../extensions/skillText.js";
import { privateAddress } from "../outside/address.js";
import type { Context, Route } from "../router.js";
import { object } from "./input.js";
import { insertSkill, mayChangeExtensions, readableWorkspace } from "./skills.js";
import { checkServerName, connectPluginServer } from "./toolServers.js";

export interface PluginManifest {
  skills: { name: string; description: string; body: string; files?: Record<string, string> }[];
  mcp_servers: { name: string; url: string; needs_token: boolean }[];
  connectors: "github"[];
}

interface PluginRow {
  id: string; slug: string; publisher_id: string; name: string; tagline: string; description: string; version: string; price_cents: number;
  status: string; review_note: string | null; manifest: string; created_at: string; updated_at: string;
}

export const PUBLISHER_SHARE = 0.8;
const bad = (message: string) => new ApiFailure(400, "bad_manifest", message);

/** The manifest as the service accepts it; anything else is refused with what is wrong. */
export function checkManifest(raw: unknown): PluginManifest {
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) throw bad("The plugin contents are a JSON object with skills, mcp_servers and connectors.");
  const m = raw as Record<string, unknown>;
  for (const key of Object.keys(m)) if (!["skills", "mcp_servers", "connectors"].includes(key)) throw bad(`The plugin contents have an unknown part: ${key}.`);
  const skills = m.skills ?? [];
  const servers = m.mcp_servers ?? [];
  const connectors = m.connectors ?? [];
  if (!Array.isArray(skills) || skills.length > 20) throw bad("skills is a list of at most 20 skills.");
  if (!Array.isArray(servers) || servers.length > 5) throw bad("mcp_servers is a list of at most 5 tool servers.");
  if (!Array.isArray(connectors) || connectors.some((c) => c !== "github") || new Set(connectors).size !== connectors.length) throw bad('connectors may hold "github" once.');
  const names = new Set<string>();
  const outSkills = skills.map((s: unknown, i) => {
    if (!s || typeof s !== "object") throw bad(`Skill ${i + 1} is not an object.`);
    const k = s as Record<string, unknown>;
    if (typeof k.name !== "string" || typeof k.description !== "string" || typeof k.body !== "string") throw bad(`Skill ${i + 1} needs a name, a description and a body.`);
    const name = checkSkillName(k.name);
    if (names.has(name)) throw bad(`Two skills are named ${name}.`);
    names.add(name);
    if (k.description.length > SKILL_LIMITS.description) throw bad(`The description of ${name} is too long.`);
    if (new TextEncoder().encode(k.body).length > SKILL_LIMITS.instructions) throw bad(`The instructions of ${name} are over 100 KB.`);
    let files: Record<string, string> | undefined;
    if (k.files !== undefined) {
      if (!k.files || typeof k.files !== "object" || Array.isArray(k.files)) throw bad(`The files of ${name} map file names to text.`);
      const entries = Object.entries(k.files as Record<string, unknown>);
      if (entries.length > SKILL_LIMITS.files) throw bad(`${name} holds more than 20 files.`);
      for (const [file, text] of entries) {
        if (typeof text !== "string" || file === "" || file.length > 200 || text.length > SKILL_LIMITS.fileBytes) throw bad(`The file ${file} of ${name} is not text of at most 1 MB.`);
      }
      files = Object.fromEntries(entries) as Record<string, string>;
    }
    return { name, description: k.description.trim(), body: k.body, ...(files ? { files } : {}) };
  });
  const serverNames = new Set<string>();
  const outServers = servers.map((s: unknown, i) => {
    if (!s || typeof s !== "object") throw bad(`Tool server ${i + 1} is not an object.`);
    const v = s as Record<string, unknown>;
    const name = checkServerName(v.name);
    if (serverNames.has(name)) throw bad(`Two tool servers are named ${name}.`);
    serverNames.add(name);
    let url: URL;
    try {
      url = new URL(String(v.url));
    } catch {
      throw bad(`The address of ${name} is not an https address.`);
    }
    const host = url.hostname.replace(/^\[|\]$/g, "");
    if (url.protocol !== "https:" || url.username || url.password || (isIP(host) && privateAddress(host)) || host === "localhost") {
      throw bad(`The address of ${name} is not a public https address.`);
    }
    if (v.needs_token !== undefined && typeof v.needs_token !== "boolean") throw bad(`needs_token of ${name} is true or false.`);
    return { name, url: url.href, needs_token: v.needs_token === true };
  });
  return { skills: outSkills, mcp_servers: outServers, connectors: connectors as "github"[] };
}

function slugFor(db: Db, name: string): string {
  const base = name.toLowerCase().normalize("NFKD").replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "").slice(0, 40) || "plugin";
  let slug = base;
  for (let n = 2; db.prepare("SELECT 1 FROM plugins WHERE slug = ?").get(slug); n++) slug = `${base}-${n}`;
  return slug;
}

function publishInput(body: unknown) {
  const b = object(body);
  const name = typeof b.name === "string" ? b.name.trim() : "";
  if (name.length < 2 || name.length > 60) throw badRequest("A plugin's name is 2 to 60 characters.");
  const tagline = typeof b.tagline === "string" ? b.tagline.trim() : "";
  if (tagline.length > 140) throw badRequest("The line about it is at most 140 characters.");
  const description = typeof b.description === "string" ? b.description : "";
  if (description.length > 20_000) throw badRequest("The description is at most 20,000 characters.");
  const version = typeof b.version === "string" ? b.version.trim() : "";
  if (!/^\d{1,6}(\.\d{1,6}){0,3}([-+][0-9A-Za-z.-]{1,20})?$/.test(version)) throw badRequest("The version looks like 1.0.0.");
  const price = b.price_cents;
  if (typeof price !== "number" || !Number.isInteger(price) || price < 0 || price > 50_000) throw new ApiFailure(400, "bad_price", "A price is between $0 and $500.");
  return { name, tagline, description, version, price_cents: price, manifest: checkManifest(b.manifest) };
}

const counts = (m: PluginManifest) => ({ skills: m.skills.length, servers: m.mcp_servers.length, connectors: m.connectors.length });

export function pluginRoutes(runtime: ExtensionsRuntime): Route[] {
  const publisherName = (db: Db, id: string) => (db.prepare("SELECT name FROM people WHERE id = ?").get(id) as { name: string } | undefined)?.name ?? "Someone";
  const installs = (db: Db, id: string) => (db.prepare("SELECT COUNT(*) AS n FROM plugin_installs WHERE plugin_id = ?").get(id) as { n: number }).n;
  const bySlug = (db: Db, slug: string) => db.prepare("SELECT * FROM plugins WHERE slug = ?").get(slug) as PluginRow | undefined;
  const bought = (db: Db, workspaceId: string, pluginId: string) =>
    !!db.prepare("SELECT 1 FROM plugin_purchases WHERE workspace_id = ? AND plugin_id = ? AND status = 'paid'").get(workspaceId, pluginId);
  const changed = (ctx: Pick<Context, "hub">, workspaceId: string, more: string[] = []) => {
    for (const type of ["plugins.changed", ...more]) ctx.hub.toWorkspace(workspaceId, { type, project_id: workspaceId });
  };

  /** A listed plugin for anyone; one in review only for its publisher. */
  function visible(db: Db, personId: string, slug: string): PluginRow {
    const row = bySlug(db, slug);
    if (!row || (row.status !== "approved" && row.publisher_id !== personId)) throw notFound("We couldn't find that plugin.");
    return row;
  }

  function removeParts(db: Db, workspaceId: string, pluginId: string) {
    db.prepare("DELETE FROM skills WHERE workspace_id = ? AND plugin_id = ?").run(workspaceId, pluginId);
    db.prepare("DELETE FROM tool_servers WHERE workspace_id = ? AND plugin_id = ?").run(workspaceId, pluginId);
  }

  runtime.handoffs.complete("plugin", (db, handoff, now) => {
    const purchase = String(handoff.data.purchase_id);
    db.prepare("UPDATE plugin_purchases SET status = 'paid', paid_at = ? WHERE id = ? AND status = 'open'").run(new Date(now).toISOString(), purchase);
    const row = db.prepare("SELECT workspace_id FROM plugin_purchases WHERE id = ?").get(purchase) as { workspace_id: string } | undefined;
    return { project_id: row?.workspace_id ?? null, event: "plugins.changed" };
  });

  async function install(ctx: Context) {
    const { db, person, params, body } = ctx;
    const s = readableWorkspace(db, person.id, params.project!);
    mayChangeExtensions(s);
    const row = visible(db, person.id, params.slug!);
    if (row.status !== "approved") throw forbidden("Only listed plugins can be installed.");
    if (row.price_cents > 0 && !bought(db, s.workspace.id, row.id)) throw new ApiFailure(402, "not_bought", "This plugin is paid for first. The owner can buy it.");
    const b = body === undefined ? {} : object(body);
    const tokens = b.tokens === undefined ? {} : b.tokens;
    if (!tokens || typeof tokens !== "object" || Array.isArray(tokens)) throw badRequest("tokens maps server names to tokens.");
    const manifest = JSON.parse(row.manifest) as PluginManifest;
    const given = tokens as Record<string, unknown>;
    for (const server of manifest.mcp_servers) {
      const t = given[server.name];
      if (t !== undefined && (typeof t !== "string" || t.length > 4096)) throw badRequest(`The token for ${server.name} is text.`);
      if (server.needs_token && (typeof t !== "string" || t.trim() === "")) throw badRequest(`${server.name} needs a token. Type it in and try again.`);
    }
    const was = db.prepare("SELECT version FROM plugin_installs WHERE workspace_id = ? AND plugin_id = ?").get(s.workspace.id, row.id);
    db.transaction(() => {
      removeParts(db, s.workspace.id, row.id);
      for (const skill of manifest.skills) {
        insertSkill(db, s.workspace.id, { name: skill.name, description: skill.description, body: skill.body, files: skill.files ?? {} }, "plugin", person.id, row.id);
      }
      db.prepare(`INSERT INTO plugin_installs (workspace_id, plugin_id, version, installed_by, installed_at) VALUES (?, ?, ?, ?, ?)
          ON CONFLICT (workspace_id, plugin_id) DO UPDATE SET version = excluded.version, installed_by = excluded.installed_by, installed_at = excluded.installed_at`)
        .run(s.workspace.id, row.id, row.version, person.id, new Date().toISOString());
    })();
    // Servers are asked for their tools after the answer: a slow one holds up nothing, and its failure is kept as its last error.
    const connecting = manifest.mcp_servers.map((server) => {
      const t = given[server.name];
      return connectPluginServer(db, runtime, {
        workspaceId: s.workspace.id, pluginId: row.id, name: server.name, url: server.url, token: typeof t === "string" && t.trim() ? t.trim() : null, by: person.id,
      });
    });
    void Promise.allSettled(connecting).then(() => ctx.hub.toWorkspace(s.workspace.id, { type: "mcp.changed", project_id: s.workspace.id }));
    changed(ctx, s.workspace.id, ["skills.changed", "mcp.changed"]);
    return { body: { installed: { plugin_id: row.id, slug: row.slug, version: row.version }, updated: !!was } };
  }

  return [
    {
      method: "GET", path: "/plugins",
      handler: ({ db, query }) => {
        const q = (query.get("q") ?? "").trim().slice(0, 100).toLowerCase();
        const rows = db.prepare("SELECT * FROM plugins WHERE status = 'approved' ORDER BY name COLLATE NOCASE").all() as PluginRow[];
        const matches = rows.filter((r) => q === "" || r.name.toLowerCase().includes(q) || r.tagline.toLowerCase().includes(q) || r.slug.includes(q));
        return {
          body: {
            plugins: matches.slice(0, 200).map((r) => ({
              id: r.id, slug: r.slug, name: r.name, tagline: r.tagline, price_cents: r.price_cents, publisher_name: publisherName(db, r.publisher_id),
              ...counts(JSON.parse(r.manifest) as PluginManifest), installs: installs(db, r.id),
            })),
          },
        };
      },
    },
    {
      method: "GET", path: "/plugins/mine",
      handler: ({ db, person }) => {
        const rows = db.prepare("SELECT * FROM plugins WHERE publisher_id = ? ORDER BY created_at").all(person.id) as PluginRow[];
        const sales = db.prepare(`SELECT COUNT(*) AS n, COALESCE(SUM(p.price_cents), 0) AS cents FROM plugin_purchases p JOIN plugins g ON g.id = p.plugin_id
            WHERE g.publisher_id = ? AND p.status = 'paid'`).get(person.id) as { n: number; cents: number };
        const paid = (db.prepare("SELECT COALESCE(SUM(cents), 0) AS c FROM plugin_payouts WHERE publisher_id = ?").get(person.id) as { c: number }).c;
        const earned = Math.floor(sales.cents * PUBLISHER_SHARE);
        return {
          body: {
            plugins: rows.map((r) => ({ id: r.id, slug: r.slug, name: r.name, version: r.version, status: r.status, review_note: r.review_note })),
            ledger: { sales: sales.n, owed_cents: Math.max(0, earned - paid), paid_cents: paid },
          },
        };
      },
    },
    {
      method: "GET", path: "/plugins/:slug",
      handler: ({ db, person, params }) => {
        const row = visible(db, person.id, params.slug!);
        const m = JSON.parse(row.manifest) as PluginManifest;
        const mine = row.publisher_id === person.id;
        return {
          body: {
            plugin: {
              slug: row.slug, name: row.name, tagline: row.tagline, description: row.description, version: row.version, price_cents: row.price_cents,
              publisher_name: publisherName(db, row.publisher_id), status: row.status, review_note: row.review_note, mine,
            },
            adds: {
              skills: m.skills.map((k) => ({ name: k.name, description: k.description, files: Object.keys(k.files ?? {}).length })),
              servers: m.mcp_servers.map((v) => ({ name: v.name, url: v.url, note: null, needs_token: v.needs_token })),
              connectors: m.connectors,
            },
            // What a paid plugin brings is shown whole only to its publisher.
            manifest: mine ? m : null,
          },
        };
      },
    },
    {
      method: "POST", path: "/plugins",
      handler: ({ db, person, body }) => {
        const input = publishInput(body);
        const id = randomUUID();
        const now = new Date().toISOString();
        const slug = slugFor(db, input.name);
        db.prepare(`INSERT INTO plugins (id, slug, publisher_id, name, tagline, description, version, price_cents, status, manifest, created_at, updated_at)
            VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'pending', ?, ?, ?)`)
          .run(id, slug, person.id, input.name, input.tagline, input.description, input.version, input.price_cents, JSON.stringify(input.manifest), now, now);
        return { status: 201, body: { plugin: { id, slug, status: "pending" } } };
      },
    },
    {
      method: "PUT", path: "/plugins/:slug",
      handler: ({ db, person, params, body }) => {
        const row = bySlug(db, params.slug!);
        if (!row || row.publisher_id !== person.id) throw notFound("We couldn't find that plugin.");
        const input = publishInput(body);
        // An update is reviewed again before it is listed.
        db.prepare(`UPDATE plugins SET name = ?, tagline = ?, description = ?, version = ?, price_cents = ?, manifest = ?, status = 'pending', review_note = NULL, updated_at = ?
            WHERE id = ?`)
          .run(input.name, input.tagline, input.description, input.version, input.price_cents, JSON.stringify(input.manifest), new Date().toISOString(), row.id);
        return { body: { plugin: { id: row.id, slug: row.slug, status: "pending" } } };
      },
    },
    {
      method: "GET", path: "/projects/:project/plugins",
      handler: ({ db, person, params }) => {
        const s = readableWorkspace(db, person.id, params.project!);
        const rows = db.prepare(`SELECT i.version AS installed_version, g.* FROM plugin_installs i JOIN plugins g ON g.id = i.plugin_id
            WHERE i.workspace_id = ? ORDER BY g.name COLLATE NOCASE`).all(s.workspace.id) as (PluginRow & { installed_version: string })[];
        const boughtRows = db.prepare(`SELECT DISTINCT g.slug FROM plugin_purchases p JOIN plugins g ON g.id = p.plugin_id
            WHERE p.workspace_id = ? AND p.status = 'paid' ORDER BY g.slug`).all(s.workspace.id) as { slug: string }[];
        return {
          body: {
            installed: rows.map((r) => ({ plugin_id: r.id, slug: r.slug, name: r.name, version: r.installed_version, latest: r.status === "approved" ? r.version : r.installed_version })),
            bought: boughtRows.map((r) => r.slug),
          },
        };
      },
    },
    { method: "POST", path: "/projects/:project/plugins/:slug/install", handler: install, secret: ["tokens"] },
    {
      method: "DELETE", path: "/projects/:project/plugins/:slug",
      handler: (ctx) => {
        const s = readableWorkspace(ctx.db, ctx.person.id, ctx.params.project!);
        mayChangeExtensions(s);
        const row = bySlug(ctx.db, ctx.params.slug!);
        const done = row && ctx.db.transaction(() => {
          removeParts(ctx.db, s.workspace.id, row.id);
          return ctx.db.prepare("DELETE FROM plugin_installs WHERE workspace_id = ? AND plugin_id = ?").run(s.workspace.id, row.id).changes;
        })();
        if (!done) throw notFound("That plugin is not installed here.");
        changed(ctx, s.workspace.id, ["skills.changed", "mcp.changed"]);
        return {};
      },
    },
    {
      method: "POST", path: "/projects/:project/plugins/:slug/buy",
      handler: ({ db, person, params, headers, body }) => {
        const s = readableWorkspace(db, person.id, params.project!);
        if (s.role !== "owner") throw forbidden("Only the owner buys plugins for the workspace.");
        const row = visible(db, person.id, params.slug!);
        if (row.status !== "approved" || row.price_cents === 0) throw badRequest("This plugin is not for sale.");
        if (bought(db, s.workspace.id, row.id)) throw new ApiFailure(409, "already_bought", "The workspace has bought this plugin already.");
        const purchase = randomUUID();
        db.prepare("INSERT INTO plugin_purchases (id, workspace_id, plugin_id, price_cents, status, bought_by, created_at) VALUES (?, ?, ?, ?, 'open', ?, ?)")
          .run(purchase, s.workspace.id, row.id, row.price_cents, person.id, new Date().toISOString());
        const state = runtime.handoffs.start(db, {
          personId: person.id, provider: "payments", purpose: "plugin",
          data: { purchase_id: purchase, workspace_id: s.workspace.id, price_cents: row.price_cents, title: `${row.name} for ${s.workspace.name}` },
        });
        const finishInBrowser = body !== undefined && object(body).finish_in_browser === true;
        const origin = returnOrigin(runtime, headers, finishInBrowser);
        const back = origin ? `${origin}/p/${s.workspace.short_id}/extensions?bought=1` : runtime.pages.finishAddress("payments");
        return { body: { url: runtime.pages.address("payments", state, back) } };
      },
    },
  ];
}

/** Test controls: review decisions and payouts. */
export function pluginControls(db: () => Db) {
  return {
    "POST /plugins/review": (body: unknown) => {
      const b = object(body);
      const status = b.status;
      if (typeof b.slug !== "string" || typeof status !== "string" || !/^[a-z_]{2,20}$/.test(status)) throw badRequest('"slug" names a plugin and "status" is its review state.');
      const done = db().prepare("UPDATE plugins SET status = ?, review_note = ? WHERE slug = ?").run(status, typeof b.note === "string" ? b.note : null, b.slug);
      if (done.changes === 0) throw notFound("There is no such plugin.");
      return { status };
    },
    "POST /plugins/payout": (body: unknown) => {
      const b = object(body);
      const person = db().prepare("SELECT id FROM people WHERE id = ? OR email = ? OR seed_key = ?").get(b.person, b.person, b.person) as { id: string } | undefined;
      if (!person || typeof b.cents !== "number" || !Number.isInteger(b.cents) || b.cents <= 0) throw badRequest('"person" and whole "cents" above 0.');
      db().prepare("INSERT INTO plugin_payouts (id, publisher_id, cents, paid_at) VALUES (?, ?, ?, ?)").run(randomUUID(), person.id, b.cents, new Date().toISOString());
      return { paid: b.cents };
    },
  };
}
