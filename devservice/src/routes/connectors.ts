// Connectors: a workspace's links to outside services. Tokens and webhook addresses are
// sealed and shown only by their last four characters; drive sign-ins and the GitHub
// app go through the provider pages (../providers), whose state is bound to the person
// who started them. The stand-in reaches none of these services: it checks what it is
// given by its shape and plays the account behind it.
import { randomUUID } from "node:crypto";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, forbidden, notFound } from "../errors.js";
import type { ExtensionsRuntime } from "../extensions/runtime.js";
import { returnOrigin } from "../extensions/runtime.js";
import { outsideAddress } from "../outside/address.js";
import type { Handoff } from "../providers/handoffs.js";
import type { Context, Route } from "../router.js";
import { DRIVE_ROBOT } from "./drives.js";
import { object } from "./input.js";
import { mayChangeExtensions, readableWorkspace } from "./skills.js";

export type ConnectorKind = "github" | "gitlab" | "figma" | "google_drive" | "microsoft_files" | "slack" | "discord";

interface ConnectorRow {
  id: string; workspace_id: string; kind: ConnectorKind; enabled: number; account: string | null; secret_sealed: string | null; last4: string | null;
  base_url: string | null; installation_id: string | null; allow_writes: number; last_error: string | null; signed_in_by: string | null; events: string | null;
  folder_name: string | null; folder_drive_id: string | null; folder_item_id: string | null; needs_folder: number; created_at: string;
}

export const UPDATE_EVENTS = ["tasks_new", "tasks_done", "meetings", "people"] as const;
const LABELS: Record<ConnectorKind, string> = {
  github: "GitHub", gitlab: "GitLab", figma: "Figma", google_drive: "Google Drive", microsoft_files: "OneDrive and SharePoint", slack: "Slack", discord: "Discord",
};
const WEBHOOKS: Record<"slack" | "discord", RegExp> = {
  slack: /^https:\/\/hooks\.slack\.com\/(services|workflows|triggers)\/[A-Za-z0-9/_-]{10,300}$/,
  discord: /^https:\/\/(?:(?:ptb|canary)\.)?discord(?:app)?\.com\/api\/webhooks\/\d{5,30}\/[A-Za-z0-9_-]{20,200}$/,
};

function connectorView(r: ConnectorRow) {
  const settings: Record<string, unknown> = {};
  if (r.folder_name !== null) settings.folder = { name: r.folder_name };
  if (r.kind === "slack" || r.kind === "discord") settings.events = r.events ? (JSON.parse(r.events) as string[]) : [...UPDATE_EVENTS];
  return {
    id: r.id, kind: r.kind, enabled: r.enabled === 1, account: r.account, last4: r.last4, installation_id: r.installation_id,
    allow_writes: r.allow_writes === 1, last_error: r.last_error, signed_in_by: r.signed_in_by, settings,
  };
}

const accountOf = (db: Db, personId: string) => (db.prepare("SELECT email FROM people WHERE id = ?").get(personId) as { email: string }).email;

/** Replaces the workspace's connector of one kind. */
function putConnector(db: Db, workspaceId: string, kind: ConnectorKind, fields: Partial<ConnectorRow>, by: string): ConnectorRow {
  const existing = db.prepare("SELECT id FROM connectors WHERE workspace_id = ? AND kind = ?").get(workspaceId, kind) as { id: string } | undefined;
  if (existing) db.prepare("DELETE FROM connectors WHERE id = ?").run(existing.id);
  const id = randomUUID();
  const row = {
    enabled: 1, account: null, secret_sealed: null, last4: null, base_url: null, installation_id: null, allow_writes: 0, last_error: null,
    signed_in_by: null, events: null, folder_name: null, folder_drive_id: null, folder_item_id: null, needs_folder: 0, ...fields,
  };
  db.prepare(`INSERT INTO connectors (id, workspace_id, kind, enabled, account, secret_sealed, last4, base_url, installation_id, allow_writes, last_error,
      signed_in_by, events, folder_name, folder_drive_id, folder_item_id, needs_folder, created_by, created_at)
      VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`)
    .run(id, workspaceId, kind, row.enabled, row.account, row.secret_sealed, row.last4, row.base_url, row.installation_id, row.allow_writes, row.last_error,
      row.signed_in_by, row.events, row.folder_name, row.folder_drive_id, row.folder_item_id, row.needs_folder, by, new Date().toISOString());
  return db.prepare("SELECT * FROM connectors WHERE id = ?").get(id) as ConnectorRow;
}

/** What a freshly signed-in drive account holds, so that Files and the folder chooser have something to show. */
function sampleDrive(db: Db, connectorId: string, kind: "google_drive" | "microsoft_files") {
  const now = new Date().toISOString();
  const add = db.prepare(`INSERT OR IGNORE INTO drive_items (connector_id, id, parent_id, name, kind, type, size, added_at, modified_at, web_url, shared, link_shared, editable)
      VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0)`);
  const items: [string, string | null, string, "folder" | "file", string, number | null][] = kind === "google_drive"
    ? [["gd-plans", null, "Plans", "folder", "Folder", null], ["gd-roadmap", "gd-plans", "Roadmap", "file", "Google Doc", 20_480], ["gd-budget", null, "Budget", "file", "Google Sheet", 40_960]]
    : [["ms-docs", null, "Documents", "folder", "Folder", null], ["ms-site", null, "Team Site", "folder", "Folder", null],
      ["ms-projects", "ms-site", "Projects", "folder", "Folder", null], ["ms-brief", "ms-projects", "Brief.docx", "file", "Word document", 30_720],
      ["ms-notes", "ms-docs", "Notes.txt", "file", "Text", 1_024]];
  for (const [id, parent, name, k, type, size] of items) {
    const web = kind === "google_drive" ? `https://drive.google.com/file/d/${id}/view` : `https://contoso.sharepoint.com/${encodeURIComponent(name)}`;
    add.run(connectorId, id, parent, name, k, type, size, now, now, web);
  }
}

export function connectorRoutes(runtime: ExtensionsRuntime): Route[] {
  const changed = (hub: Context["hub"], workspaceId: string) => hub.toWorkspace(workspaceId, { type: "connectors.changed", project_id: workspaceId });

  function connectorFor(db: Db, personId: string, id: string) {
    const row = db.prepare("SELECT * FROM connectors WHERE id = ?").get(id) as ConnectorRow | undefined;
    if (!row) throw notFound("We couldn't find that connector.");
    const w = db.prepare("SELECT short_id FROM workspaces WHERE id = ?").get(row.workspace_id) as { short_id: string };
    try {
      return { row, s: readableWorkspace(db, personId, w.short_id) };
    } catch {
      throw notFound("We couldn't find that connector.");
    }
  }

  function token(input: Record<string, unknown>, min: number, what: string): string {
    const t = typeof input.token === "string" ? input.token.trim() : "";
    if (t.length < min || t.length > 4096 || /\s/.test(t)) throw badRequest(`${what} is at least ${min} characters, without spaces.`);
    return t;
  }

  /** Where the provider page returns: the app's return route, or the page that finishes in the browser. */
  function back(ctx: Context, provider: "google" | "microsoft" | "github", path: string): string {
    const finishInBrowser = ctx.body !== undefined && (ctx.body as Record<string, unknown>)?.finish_in_browser === true;
    const origin = returnOrigin(runtime, ctx.headers, finishInBrowser);
    return origin ? origin + path : runtime.pages.finishAddress(provider);
  }

  // What finishing each hand-off does, for the app's return routes and the browser's finishing page alike.
  const workspaceOf = (db: Db, h: Handoff) => {
    const w = db.prepare("SELECT id, short_id FROM workspaces WHERE id = ? AND deleted_at IS NULL").get(h.data.workspace_id) as { id: string; short_id: string } | undefined;
    if (!w) throw notFound("We couldn't find that workspace.");
    mayChangeExtensions(readableWorkspace(db, h.personId, w.short_id));
    return w;
  };
  runtime.handoffs.complete("github", (db, h) => {
    const w = workspaceOf(db, h);
    const own = accountOf(db, h.personId).split("@")[0]!;
    if (h.result.account !== own) throw new ApiFailure(403, "not_your_account", "GitHub did not show that account as yours, so it was not connected.");
    const row = putConnector(db, w.id, "github", { account: own, installation_id: String(h.result.installation_id), signed_in_by: h.personId }, h.personId);
    return { connector: { account: row.account }, project: w.short_id, project_id: w.id, event: "connectors.changed" };
  });
  for (const purpose of ["drive", "files"] as const) {
    runtime.handoffs.complete(purpose, (db, h) => {
      const w = workspaceOf(db, h);
      const kind = purpose === "drive" ? "google_drive" : "microsoft_files";
      const account = typeof h.result.account === "string" && h.result.account ? h.result.account : accountOf(db, h.personId);
      const existing = db.prepare("SELECT * FROM connectors WHERE workspace_id = ? AND kind = ?").get(w.id, kind) as ConnectorRow | undefined;
      let id: string;
      if (existing && kind === "google_drive") {
        // Signing in to a drive that already uses shared folders keeps them.
        db.prepare("UPDATE connectors SET account = ?, signed_in_by = ?, enabled = 1, last_error = NULL WHERE id = ?").run(account, h.personId, existing.id);
        id = existing.id;
      } else {
        id = putConnector(db, w.id, kind, { account, signed_in_by: h.personId, needs_folder: kind === "microsoft_files" ? 1 : 0 }, h.personId).id;
      }
      sampleDrive(db, id, kind);
      return { return_to: `/p/${w.short_id}/extensions?tab=connectors&connected=${kind}`, project_id: w.id, event: "connectors.changed" };
    });
  }

  return [
    {
      method: "GET", path: "/projects/:project/connectors",
      handler: ({ db, person, params }) => {
        const s = readableWorkspace(db, person.id, params.project!);
        const rows = db.prepare("SELECT * FROM connectors WHERE workspace_id = ? ORDER BY created_at").all(s.workspace.id) as ConnectorRow[];
        return { body: { connectors: rows.map(connectorView), drive_robot: DRIVE_ROBOT, github_app: runtime.switches.githubApp } };
      },
    },
    {
      method: "GET", path: "/me/connections",
      // The person's own connections are kept with their account; here only which sign-ins are set up.
      handler: () => ({
        body: { connections: [], available: { google: runtime.switches.google, microsoft: runtime.switches.microsoft, telegram: false, whatsapp: false } },
      }),
    },
    {
      method: "PATCH", path: "/connectors/:connector",
      handler: ({ db, person, params, body, hub }) => {
        const { row, s } = connectorFor(db, person.id, params.connector!);
        mayChangeExtensions(s);
        const input = object(body);
        if (typeof input.enabled === "boolean") db.prepare("UPDATE connectors SET enabled = ? WHERE id = ?").run(input.enabled ? 1 : 0, row.id);
        else if (typeof input.allow_writes === "boolean") db.prepare("UPDATE connectors SET allow_writes = ? WHERE id = ?").run(input.allow_writes ? 1 : 0, row.id);
        else if (Array.isArray(input.events)) {
          if (row.kind !== "slack" && row.kind !== "discord") throw badRequest("Only Slack and Discord post updates.");
          const events = input.events as unknown[];
          if (events.some((e) => !UPDATE_EVENTS.includes(e as never)) || new Set(events).size !== events.length) throw badRequest(`events lists some of ${UPDATE_EVENTS.join(", ")}.`);
          db.prepare("UPDATE connectors SET events = ? WHERE id = ?").run(JSON.stringify(UPDATE_EVENTS.filter((e) => events.includes(e))), row.id);
        } else throw badRequest("Send {enabled}, {allow_writes} or {events}.");
        changed(hub, s.workspace.id);
        return { body: { connector: connectorView(db.prepare("SELECT * FROM connectors WHERE id = ?").get(row.id) as ConnectorRow) } };
      },
    },
    {
      method: "DELETE", path: "/connectors/:connector",
      handler: ({ db, person, params, hub }) => {
        const { row, s } = connectorFor(db, person.id, params.connector!);
        mayChangeExtensions(s);
        db.prepare("DELETE FROM connectors WHERE id = ?").run(row.id);
        changed(hub, s.workspace.id);
        return {};
      },
    },
    {
      method: "POST", path: "/projects/:project/connectors/github/start",
      handler: (ctx) => {
        const s = readableWorkspace(ctx.db, ctx.person.id, ctx.params.project!);
        mayChangeExtensions(s);
        if (!runtime.switches.githubApp) throw new ApiFailure(409, "not_available", "The GitHub app is not set up. Use a token instead.");
        const state = runtime.handoffs.start(ctx.db, { personId: ctx.person.id, provider: "github", purpose: "github", data: { workspace_id: s.workspace.id } });
        return { body: { url: runtime.pages.address("github", state, back(ctx, "github", "/connect/github")) } };
      },
    },
    {
      method: "POST", path: "/connectors/github/finish", secret: ["code", "state"],
      handler: ({ db, person, body, hub }) => {
        const input = object(body);
        const h = runtime.handoffs.redeem(db, { personId: person.id, provider: "github", code: input.code, state: input.state });
        if (String(input.installation_id) !== String(h.result.installation_id)) {
          throw new ApiFailure(403, "not_your_account", "GitHub did not show that account as yours, so it was not connected.");
        }
        const answer = runtime.handoffs.completion("github")!(db, h, Date.now());
        changed(hub, String(answer.project_id));
        return { body: { connector: answer.connector, project: answer.project } };
      },
    },
    {
      method: "POST", path: "/oauth/:service/start",
      handler: (ctx) => {
        const service = ctx.params.service;
        if (service !== "google" && service !== "microsoft") throw notFound("There is no such sign-in.");
        const input = object(ctx.body);
        const what = input.what;
        if ((service === "google" && what !== "drive") || (service === "microsoft" && what !== "files")) {
          throw badRequest(service === "google" ? 'what is "drive".' : 'what is "files".');
        }
        if (!runtime.switches[service]) throw new ApiFailure(409, "not_available", `Vorpin's staff need to set up the ${service === "google" ? "Google" : "Microsoft"} sign-in first.`);
        const s = readableWorkspace(ctx.db, ctx.person.id, typeof input.project === "string" ? input.project : "");
        mayChangeExtensions(s);
        const state = runtime.handoffs.start(ctx.db, { personId: ctx.person.id, provider: service, purpose: what as string, data: { workspace_id: s.workspace.id } });
        return { body: { url: runtime.pages.address(service, state, back(ctx, service, `/connect/${service}`)) } };
      },
    },
    {
      method: "POST", path: "/oauth/:service/finish", secret: ["code", "state"],
      handler: ({ db, person, params, body, hub }) => {
        const service = params.service;
        if (service !== "google" && service !== "microsoft") throw notFound("There is no such sign-in.");
        const input = object(body);
        const h = runtime.handoffs.redeem(db, { personId: person.id, provider: service, code: input.code, state: input.state });
        const work = runtime.handoffs.completion(h.purpose);
        if (!work) throw badRequest("That sign-in cannot be finished here.");
        const answer = work(db, h, Date.now());
        if (typeof answer.project_id === "string" && typeof answer.event === "string") hub.toWorkspace(answer.project_id, { type: answer.event, project_id: answer.project_id });
        return { body: { return_to: typeof answer.return_to === "string" ? answer.return_to : "/" } };
      },
    },
    {
      method: "GET", path: "/connectors/:connector/places",
      handler: ({ db, person, params, query }) => {
        const { row } = connectorFor(db, person.id, params.connector!);
        if (row.kind !== "microsoft_files") throw badRequest("Only OneDrive and SharePoint have places to choose from.");
        if (row.signed_in_by !== person.id) throw forbidden("The person who connected it chooses the folder.");
        const item = query.get("item");
        const rows = (item
          ? db.prepare("SELECT id, name FROM drive_items WHERE connector_id = ? AND parent_id = ? AND kind = 'folder' ORDER BY name").all(row.id, item)
          : db.prepare("SELECT id, name FROM drive_items WHERE connector_id = ? AND parent_id IS NULL AND kind = 'folder' ORDER BY name").all(row.id)) as { id: string; name: string }[];
        const drive = query.get("drive");
        return { body: { places: rows.map((r) => ({ drive_id: item && drive ? drive : r.id, item_id: r.id, name: r.name })) } };
      },
    },
    {
      method: "PUT", path: "/connectors/:connector/folder",
      handler: ({ db, person, params, body, hub }) => {
        const { row, s } = connectorFor(db, person.id, params.connector!);
        if (row.kind !== "microsoft_files") throw badRequest("Only OneDrive and SharePoint keep a folder.");
        mayChangeExtensions(s);
        if (row.signed_in_by !== person.id) throw forbidden("The person who connected it chooses the folder.");
        const input = object(body);
        if (typeof input.item_id !== "string" || typeof input.drive_id !== "string") throw badRequest("drive_id and item_id name the folder.");
        const folder = db.prepare("SELECT id, name FROM drive_items WHERE connector_id = ? AND id = ? AND kind = 'folder'").get(row.id, input.item_id) as { id: string; name: string } | undefined;
        if (!folder) throw notFound("We couldn't find that folder.");
        db.prepare("UPDATE connectors SET folder_drive_id = ?, folder_item_id = ?, folder_name = ?, needs_folder = 0 WHERE id = ?").run(input.drive_id, folder.id, folder.name, row.id);
        changed(hub, s.workspace.id);
        return { body: { connector: connectorView(db.prepare("SELECT * FROM connectors WHERE id = ?").get(row.id) as ConnectorRow) } };
      },
    },
    {
      method: "POST", path: "/projects/:project/connectors/:kind", secret: ["token"],
      handler: ({ db, person, params, body, hub }) => {
        const s = readableWorkspace(db, person.id, params.project!);
        mayChangeExtensions(s);
        const kind = params.kind as ConnectorKind;
        const input = object(body);
        const writes = input.allow_writes === true;
        let fields: Partial<ConnectorRow>;
        if (kind === "github" || kind === "gitlab" || kind === "figma") {
          const t = token(input, 10, `A ${LABELS[kind]} token`);
          if (/invalid|expired/i.test(t)) throw new ApiFailure(400, "token_refused", `${LABELS[kind]} did not accept that token. Check it and try again.`);
          let base: string | null = null;
          if (kind === "gitlab" && typeof input.base_url === "string" && input.base_url.trim() !== "") {
            // The token is sent to this address, so it must be a public https one.
            const url = outsideAddress(input.base_url, runtime.trusted, 300);
            base = url.origin + url.pathname.replace(/\/+$/, "");
          }
          const local = accountOf(db, person.id).split("@")[0]!;
          fields = { account: kind === "figma" ? accountOf(db, person.id) : local, secret_sealed: runtime.sealer.seal(t), last4: t.slice(-4), base_url: base, allow_writes: writes ? 1 : 0 };
        } else if (kind === "slack" || kind === "discord") {
          const hook = typeof input.token === "string" ? input.token.trim() : "";
          if (hook.length < 20 || !WEBHOOKS[kind].test(hook)) throw badRequest(`That is not a ${LABELS[kind]} webhook address. Copy it again from ${LABELS[kind]}.`);
          const events = Array.isArray(input.events) ? (input.events as unknown[]) : [...UPDATE_EVENTS];
          if (events.some((e) => !UPDATE_EVENTS.includes(e as never))) throw badRequest(`events lists some of ${UPDATE_EVENTS.join(", ")}.`);
          fields = {
            account: `a channel through the webhook ending ${hook.slice(-4)}`, secret_sealed: runtime.sealer.seal(hook), last4: hook.slice(-4),
            events: JSON.stringify(UPDATE_EVENTS.filter((e) => events.includes(e))), allow_writes: writes ? 1 : 0,
          };
        } else {
          throw notFound("There is no such connector.");
        }
        const row = putConnector(db, s.workspace.id, kind, fields, person.id);
        changed(hub, s.workspace.id);
        return { status: 201, body: { connector: connectorView(row) } };
      },
    },
  ];
}
