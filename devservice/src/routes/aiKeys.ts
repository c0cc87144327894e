// A person's own AI provider keys: checked once when saved, kept sealed, shown only by their last four characters.
import { randomUUID } from "node:crypto";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, notFound } from "../errors.js";
import type { Sealer } from "../keys.js";
import type { RealtimeHub } from "../realtime/hub.js";
import type { Context, Route } from "../router.js";
import { object } from "./input.js";

export const PROVIDERS = ["anthropic", "openai", "google", "other"] as const;
export type Provider = (typeof PROVIDERS)[number];

const LABEL: Record<Provider, string> = { anthropic: "Anthropic", openai: "OpenAI", google: "Google", other: "Your provider" };
// The stand-in reaches no provider: its test message "succeeds" when the key has the provider's published shape.
const SHAPE: Record<Provider, RegExp> = {
  anthropic: /^sk-ant-[A-Za-z0-9_-]{8,}$/,
  openai: /^sk-[A-Za-z0-9_-]{8,}$/,
  google: /^AIza[A-Za-z0-9_-]{8,}$/,
  other: /^\S{8,}$/,
};

export interface KeyRow {
  id: string; person_id: string; provider: Provider; key_sealed: string; last4: string; base_url: string | null; created_at: string;
}

export function keyOf(db: Db, personId: string, id: string): KeyRow | undefined {
  return db.prepare("SELECT * FROM ai_keys WHERE id = ? AND person_id = ?").get(id, personId) as KeyRow | undefined;
}

function usedBy(db: Db, keyId: string): number {
  return (db.prepare("SELECT COUNT(*) AS n FROM chat_agents WHERE key_id = ? AND removed_at IS NULL").get(keyId) as { n: number }).n;
}

/** What the person may see of a key: never the key itself. */
export function keyView(db: Db, k: KeyRow) {
  return { id: k.id, provider: k.provider, last4: k.last4, agents: usedBy(db, k.id), base_url: k.provider === "other" ? k.base_url : null };
}

function list({ db, person }: Context) {
  const rows = db.prepare("SELECT * FROM ai_keys WHERE person_id = ? ORDER BY created_at, rowid").all(person.id) as KeyRow[];
  return { body: { keys: rows.map((k) => keyView(db, k)) } };
}

function baseUrl(value: unknown): string {
  let url: URL;
  try {
    url = new URL(typeof value === "string" ? value.trim() : "");
  } catch {
    throw badRequest("Give the address of your provider's API, starting with https://.");
  }
  if (url.protocol !== "https:" || url.username || url.password) throw badRequest("Give the address of your provider's API, starting with https://.");
  return url.toString().replace(/\/$/, "");
}

function add(sealer: Sealer) {
  return ({ db, person, body }: Context) => {
    const input = object(body);
    const provider = input.provider as Provider;
    if (!PROVIDERS.includes(provider)) throw badRequest(`provider is one of ${PROVIDERS.join(", ")}.`);
    const key = typeof input.key === "string" ? input.key.trim() : "";
    if (key.length < 8 || key.length > 500) throw badRequest("A key has 8 to 500 characters.");
    const address = provider === "other" ? baseUrl(input.base_url) : null;
    if (!SHAPE[provider].test(key)) {
      throw new ApiFailure(422, "key_rejected", `${LABEL[provider]} did not accept that key. Check that you copied all of it, then try again.`);
    }
    const row: KeyRow = {
      id: randomUUID(), person_id: person.id, provider, key_sealed: sealer.seal(key), last4: key.slice(-4), base_url: address,
      created_at: new Date().toISOString(),
    };
    db.prepare("INSERT INTO ai_keys (id, person_id, provider, key_sealed, last4, base_url, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)")
      .run(row.id, row.person_id, row.provider, row.key_sealed, row.last4, row.base_url, row.created_at);
    return { status: 201, body: { key: keyView(db, row) } };
  };
}

function remove({ db, hub, person, params }: Context) {
  const key = keyOf(db, person.id, params.key!);
  if (!key) throw notFound("We couldn't find that key.");
  const agents = db.prepare("SELECT person_id, workspace_id FROM chat_agents WHERE key_id = ? AND removed_at IS NULL").all(key.id) as
    { person_id: string; workspace_id: string }[];
  db.transaction(() => {
    db.prepare("UPDATE chat_agents SET paused = 1, pause_reason = 'Its key was removed. Choose another key to run it again.', key_id = NULL WHERE key_id = ?")
      .run(key.id);
    db.prepare("DELETE FROM ai_keys WHERE id = ?").run(key.id);
  })();
  announceAgents(hub, new Set(agents.map((a) => a.workspace_id)));
  return {};
}

export function announceAgents(hub: RealtimeHub, workspaces: Iterable<string>): void {
  for (const id of workspaces) hub.toWorkspace(id, { type: "agents.changed", project_id: id });
}

export function aiKeyRoutes(sealer: Sealer): Route[] {
  return [
    { method: "GET", path: "/keys", handler: list },
    { method: "POST", path: "/keys", secret: ["key"], handler: add(sealer) },
    { method: "DELETE", path: "/keys/:key", handler: remove },
  ];
}
