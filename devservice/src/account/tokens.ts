// Personal API tokens and outside apps signed in through the consent page. A
// token's text is shown once; the stand-in keeps only its SHA-256 fingerprint
// and its last four characters. Both kinds reach only the routes of
// `TOKEN_ROUTES`, only read when they may only read, and only their one
// workspace when they are limited to one.
import { createHash, randomBytes, randomUUID } from "node:crypto";
import { findWorkspace, hasMainAccess, standing } from "../access.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, forbidden, notFound, signedOut } from "../errors.js";
import type { Person } from "../identity.js";
import type { Context, PublicContext, Route } from "../router.js";
import { object } from "../routes/input.js";

export const TOKEN_PREFIX = "vor_";
const APP_PREFIX = "vor_app_";
const DAYS = [30, 90, 365, null];
const CODE_LIFETIME_MS = 10 * 60_000;
const CHALLENGE = /^[A-Za-z0-9_-]{43}$/;

/** What a token may call: the work in workspaces, never the account, billing, keys or tokens. */
export const TOKEN_ROUTES = [
  "GET /projects",
  "GET /projects/:project",
  "GET /projects/:project/sub-projects",
  "GET /projects/:project/tasks",
  "POST /projects/:project/tasks",
  "GET /tasks/:task",
  "PATCH /tasks/:task",
  "POST /tasks/:task/comments",
  "GET /projects/:project/conversations",
  "GET /conversations/:conversation/messages",
  "POST /conversations/:conversation/messages",
  "GET /projects/:project/files",
];

const fingerprint = (text: string) => createHash("sha256").update(text).digest("hex");
const secret = () => randomBytes(32).toString("base64url");

interface TokenRow {
  id: string; person_id: string; name: string; last4: string; can_change: number; project_id: string | null;
  created_at: string; last_used_at: string | null; expires_at: string | null;
}

const tokenView = (r: TokenRow) => ({
  id: r.id, name: r.name, last4: r.last4, can_change: r.can_change === 1, project_id: r.project_id,
  created_at: r.created_at, last_used_at: r.last_used_at, expires_at: r.expires_at,
});

/** A workspace the person works in (by id or short id), as its id; null for all of them. */
function workspaceChoice(db: Db, person: Person, value: unknown): string | null {
  if (value === null || value === undefined) return null;
  const w = typeof value === "string" ? findWorkspace(db, value) : undefined;
  if (!w || !hasMainAccess(standing(db, person.id, w))) throw notFound("We couldn't find that workspace.");
  return w.id;
}

function listTokens({ db, person, now }: Context) {
  const rows = db.prepare(`SELECT * FROM api_tokens WHERE person_id = ? AND (expires_at IS NULL OR expires_at > ?) ORDER BY created_at DESC, rowid DESC`)
    .all(person.id, new Date(now()).toISOString()) as TokenRow[];
  return { body: { tokens: rows.map(tokenView), routes: TOKEN_ROUTES.map((r) => r.replace(/:(\w+)/g, "{$1}")) } };
}

function makeToken({ db, person, body, now }: Context) {
  const input = object(body);
  const name = typeof input.name === "string" ? input.name.trim() : "";
  if (name === "" || [...name].length > 60) throw badRequest("name says where the token is used, in 1 to 60 characters.");
  if (typeof input.can_change !== "boolean") throw badRequest("can_change is true or false.");
  const days = input.days ?? null;
  if (!DAYS.includes(days as number | null)) throw badRequest("days is 30, 90, 365 or null.");
  const project = workspaceChoice(db, person, input.project_id);
  const token = TOKEN_PREFIX + secret();
  const at = now();
  const row: TokenRow = {
    id: randomUUID(), person_id: person.id, name, last4: token.slice(-4), can_change: input.can_change ? 1 : 0, project_id: project,
    created_at: new Date(at).toISOString(), last_used_at: null, expires_at: days === null ? null : new Date(at + (days as number) * 86_400_000).toISOString(),
  };
  db.prepare(`INSERT INTO api_tokens (id, person_id, name, fingerprint, last4, can_change, project_id, created_at, expires_at)
      VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`).run(row.id, person.id, name, fingerprint(token), row.last4, row.can_change, project, row.created_at, row.expires_at);
  return { status: 201, body: { token, item: tokenView(row) } };
}

function stopToken({ db, person, params }: Context) {
  if (db.prepare("DELETE FROM api_tokens WHERE id = ? AND person_id = ?").run(params.token!, person.id).changes === 0) throw notFound("We couldn't find that token.");
  return {};
}

function listApps({ db, person }: Context) {
  const apps = db.prepare(`SELECT a.id, c.name, a.can_change, a.project_id, a.created_at, a.last_used_at FROM connected_apps a
      JOIN oauth_clients c ON c.id = a.client_id WHERE a.person_id = ? ORDER BY a.created_at DESC`).all(person.id) as { can_change: number }[];
  return { body: { apps: apps.map((a) => ({ ...a, can_change: a.can_change === 1 })) } };
}

function removeApp({ db, person, params }: Context) {
  if (db.prepare("DELETE FROM connected_apps WHERE id = ? AND person_id = ?").run(params.app!, person.id).changes === 0) throw notFound("We couldn't find that app.");
  return {};
}

interface ClientRow { id: string; name: string; redirect_uris: string }

/** The registered app, only with one of its own return addresses. */
function clientFor(db: Db, clientId: unknown, redirectUri: unknown): { client: ClientRow; redirect: URL } {
  const client = typeof clientId === "string" ? (db.prepare("SELECT * FROM oauth_clients WHERE id = ?").get(clientId) as ClientRow | undefined) : undefined;
  if (!client) throw notFound("This app isn't registered with Vorpin. Start again from the app.");
  const uris = JSON.parse(client.redirect_uris) as string[];
  if (typeof redirectUri !== "string" || !uris.includes(redirectUri)) throw badRequest("This app asked to return somewhere it did not register. Start again from the app.");
  return { client, redirect: new URL(redirectUri) };
}

function describeClient({ db, query }: Context) {
  const { client, redirect } = clientFor(db, query.get("client_id"), query.get("redirect_uri"));
  return { body: { name: client.name, returns_to: redirect.protocol === "http:" || redirect.protocol === "https:" ? redirect.host : redirect.protocol + "//" + redirect.host } };
}

function approve({ db, person, body, now }: Context) {
  const input = object(body);
  const { client, redirect } = clientFor(db, input.client_id, input.redirect_uri);
  if (input.code_challenge_method !== "S256" || typeof input.code_challenge !== "string" || !CHALLENGE.test(input.code_challenge)) {
    throw badRequest("This app didn't start sign-in safely, so Vorpin won't connect it. Update the app and try again.");
  }
  if (typeof input.can_change !== "boolean") throw badRequest("can_change is true or false.");
  const project = workspaceChoice(db, person, input.project_id);
  const code = secret();
  db.prepare(`INSERT INTO oauth_codes (fingerprint, client_id, person_id, redirect_uri, challenge, can_change, project_id, resource, expires_at)
      VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`)
    .run(fingerprint(code), client.id, person.id, redirect.href, input.code_challenge, input.can_change ? 1 : 0, project,
      typeof input.resource === "string" ? input.resource.slice(0, 500) : null, now() + CODE_LIFETIME_MS);
  redirect.searchParams.set("code", code);
  if (typeof input.state === "string" && input.state !== "") redirect.searchParams.set("state", input.state);
  return { body: { redirect: redirect.href } };
}

/** The app trades its code and the verifier behind the challenge for its access token. */
function exchange({ db, body, headers, now }: PublicContext) {
  const raw = Buffer.isBuffer(body) ? body.toString("utf8") : "";
  let fields: Record<string, unknown>;
  if (/json/i.test(String(headers["content-type"] ?? ""))) {
    try {
      fields = object(JSON.parse(raw));
    } catch {
      throw badRequest("The body is not valid JSON.");
    }
  } else fields = Object.fromEntries(new URLSearchParams(raw));
  const invalid = () => new ApiFailure(400, "invalid_grant", "That code is not valid.");
  if (fields.grant_type !== "authorization_code" || typeof fields.code !== "string" || typeof fields.code_verifier !== "string") throw invalid();
  const row = db.prepare("SELECT * FROM oauth_codes WHERE fingerprint = ?").get(fingerprint(fields.code)) as
    { fingerprint: string; client_id: string; person_id: string; redirect_uri: string; challenge: string; can_change: number; project_id: string | null; expires_at: number; used_at: number | null } | undefined;
  if (!row || row.used_at !== null || row.expires_at < now() || row.client_id !== fields.client_id || row.redirect_uri !== fields.redirect_uri) throw invalid();
  if (createHash("sha256").update(fields.code_verifier).digest("base64url") !== row.challenge) throw invalid();
  const token = APP_PREFIX + secret();
  db.transaction(() => {
    db.prepare("UPDATE oauth_codes SET used_at = ? WHERE fingerprint = ?").run(now(), row.fingerprint);
    db.prepare(`INSERT INTO connected_apps (id, person_id, client_id, fingerprint, can_change, project_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)`)
      .run(randomUUID(), row.person_id, row.client_id, fingerprint(token), row.can_change, row.project_id, new Date(now()).toISOString());
  })();
  return { body: { access_token: token, token_type: "Bearer" } };
}

export const tokenRoutes: Route[] = [
  { method: "GET", path: "/me/tokens", handler: listTokens },
  { method: "POST", path: "/me/tokens", handler: makeToken },
  { method: "DELETE", path: "/me/tokens/:token", handler: stopToken },
  { method: "GET", path: "/me/connected-apps", handler: listApps },
  { method: "DELETE", path: "/me/connected-apps/:app", handler: removeApp },
  { method: "GET", path: "/oauth/client", handler: describeClient },
  { method: "POST", path: "/oauth/approve", handler: approve },
  { method: "POST", path: "/oauth/token", public: true, raw: true, secret: ["code", "code_verifier"], handler: exchange },
];

/** Whether an Authorization header carries one of these tokens rather than a sign-in. */
export const isTokenHeader = (header: string | undefined) => /^Bearer vor_\S+$/.test(header ?? "");

/**
 * The person a token works as, for one route: refused when the token is unknown or
 * expired, the route is not one a token reaches, a read-only token changes something,
 * or the workspace is not the token's one.
 */
export function personForToken(db: Db, header: string, route: { method: string; path: string }, params: Record<string, string>, at: number): Person {
  const text = header.slice("Bearer ".length);
  const app = text.startsWith(APP_PREFIX);
  const row = (app
    ? db.prepare("SELECT id, person_id, can_change, project_id, NULL AS expires_at FROM connected_apps WHERE fingerprint = ?")
    : db.prepare("SELECT id, person_id, can_change, project_id, expires_at FROM api_tokens WHERE fingerprint = ?")
  ).get(fingerprint(text)) as { id: string; person_id: string; can_change: number; project_id: string | null; expires_at: string | null } | undefined;
  if (!row || (row.expires_at !== null && Date.parse(row.expires_at) <= at)) throw signedOut();
  if (!TOKEN_ROUTES.includes(route.method + " " + route.path)) {
    throw new ApiFailure(403, "not_for_tokens", "A token can't reach this. Sign in to Vorpin to do it.");
  }
  if (row.can_change === 0 && route.method !== "GET") throw new ApiFailure(403, "read_only_token", "This token may only read.");
  if (row.project_id !== null && params.project !== undefined && findWorkspace(db, params.project)?.id !== row.project_id) {
    throw forbidden("This token works in one other workspace only.");
  }
  db.prepare(`UPDATE ${app ? "connected_apps" : "api_tokens"} SET last_used_at = ? WHERE id = ?`).run(new Date(at).toISOString(), row.id);
  const person = db.prepare("SELECT * FROM people WHERE id = ? AND closed_at IS NULL").get(row.person_id) as Person | undefined;
  if (!person) throw signedOut();
  return person;
}

export function tokenControls(db: () => Db) {
  return {
    "POST /oauth/clients": (body: unknown) => {
      const b = (body && typeof body === "object" ? body : {}) as Record<string, unknown>;
      const name = typeof b.name === "string" && b.name.trim() ? b.name.trim().slice(0, 80) : "";
      const uris = Array.isArray(b.redirect_uris) ? b.redirect_uris.filter((u): u is string => typeof u === "string") : [];
      if (!name || uris.length === 0) throw badRequest("An app has a name and at least one return address.");
      for (const u of uris) new URL(u);
      const id = "app_" + randomBytes(9).toString("base64url");
      db().prepare("INSERT INTO oauth_clients (id, name, redirect_uris, created_at) VALUES (?, ?, ?, ?)").run(id, name, JSON.stringify(uris), new Date().toISOString());
      return { client_id: id };
    },
    "GET /tokens": () => ({
      tokens: db().prepare("SELECT id, person_id, name, fingerprint, last4, can_change, project_id, expires_at FROM api_tokens ORDER BY created_at").all(),
    }),
  };
}
