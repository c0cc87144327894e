import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { Db } from "./db.js";
import { ApiFailure, badRequest, notFound } from "./errors.js";
import { parseFault, type Faults } from "./faults.js";
import { jsonBody, readBody, send } from "./httpUtil.js";
import type { Clock } from "./clock.js";
import type { MailOutbox } from "./mail.js";
import type { PushQueue } from "./push.js";
import type { RequestLog } from "./requestLog.js";

export interface ControlDeps {
  db: () => Db;
  faults: Faults;
  log: RequestLog;
  push: PushQueue;
  mail: MailOutbox;
  clock: Clock;
  reset: () => Promise<void>;
  health: () => Record<string, unknown>;
  /** Further controls by "METHOD /path", kept beside the features they drive. */
  extra?: Record<string, ControlHandler>;
}

export type ControlHandler = (body: unknown, query: URLSearchParams) => unknown | Promise<unknown>;

export function personId(db: Db, ref: unknown): string {
  if (typeof ref !== "string" || ref === "") throw badRequest('"person" names a person by id, e-mail or seed key.');
  const row = db.prepare("SELECT id FROM people WHERE id = ? OR email = ? OR seed_key = ?")
    .get(ref, ref.toLowerCase(), ref) as { id: string } | undefined;
  if (!row) throw notFound(`There is no person ${JSON.stringify(ref)}.`);
  return row.id;
}

/** Ids of the seeded rows by their seed keys, so tests need not look them up through the API. */
function seedIndex(db: Db) {
  return {
    people: db.prepare("SELECT seed_key AS key, id, uid, email, name FROM people WHERE seed_key IS NOT NULL ORDER BY seed_key").all(),
    workspaces: db.prepare("SELECT seed_key AS key, id, short_id, name FROM workspaces WHERE seed_key IS NOT NULL ORDER BY seed_key").all(),
    spaces: db.prepare("SELECT seed_key AS key, id, workspace_id, name FROM spaces WHERE seed_key IS NOT NULL ORDER BY seed_key").all(),
    boards: db.prepare("SELECT seed_key AS key, id, workspace_id, space_id, name FROM boards WHERE seed_key IS NOT NULL ORDER BY seed_key").all(),
  };
}

/** What the account routes stored for one person. */
function accountRecord(db: Db, id: string) {
  return {
    person_id: id,
    arrival: db.prepare("SELECT source, medium, campaign, referrer, landing, recorded_at FROM arrivals WHERE person_id = ?").get(id) ?? null,
    sign_outs: (db.prepare("SELECT at FROM sign_outs WHERE person_id = ? ORDER BY id").all(id) as { at: string }[]).map((r) => r.at),
    push_subscriptions: (db.prepare(`SELECT endpoint, p256dh, auth, expiration_time, created_at FROM push_subscriptions
      WHERE person_id = ? ORDER BY created_at, rowid`).all(id) as Record<string, unknown>[])
      .map((r) => ({ ...r, created_at: new Date(r.created_at as number).toISOString() })),
  };
}

export function createControlServer(deps: ControlDeps): Server {
  const routes: Record<string, ControlHandler> = {
    "GET /health": () => ({ ok: true, ...deps.health() }),
    "GET /requests": (_body, query) => {
      const after = query.get("after");
      const requests = deps.log.list({
        after: after === null ? undefined : Number(after),
        path: query.get("path") ?? undefined,
      });
      if (query.get("clear") === "1" || query.get("clear") === "true") deps.log.clear();
      return { requests };
    },
    "DELETE /requests": () => {
      deps.log.clear();
    },
    "GET /faults": () => ({ faults: deps.faults.list() }),
    "POST /faults": (body) => {
      const fault = parseFault(body);
      deps.faults.add(fault);
      return { fault };
    },
    "DELETE /faults": () => {
      deps.faults.clear();
    },
    "POST /reset": () => deps.reset(),
    "GET /push": (_body, query) => {
      const person = query.get("person");
      return { events: deps.push.list(person === null ? undefined : personId(deps.db(), person)) };
    },
    "POST /push": (body) => {
      const input = (body ?? {}) as Record<string, unknown>;
      if (typeof input.event !== "string" || input.event === "") throw badRequest('"event" names the event type.');
      return { event: deps.push.push(personId(deps.db(), input.person), input.event, input.data ?? null) };
    },
    "DELETE /push": () => {
      deps.push.clear();
    },
    "GET /seed": () => seedIndex(deps.db()),
    "GET /mail": (_body, query) => ({ mail: deps.mail.list(query.get("to") ?? undefined) }),
    "DELETE /mail": () => {
      deps.mail.clear();
    },
    "POST /mail/fail": (body) => {
      const count = ((body ?? {}) as Record<string, unknown>).count ?? 1;
      if (typeof count !== "number" || !Number.isInteger(count) || count < 0) throw badRequest("count is a whole number.");
      deps.mail.failNext(count);
      return { count };
    },
    "GET /account": (_body, query) => accountRecord(deps.db(), personId(deps.db(), query.get("person"))),
    "GET /sign-in-trouble": () => ({
      reports: (deps.db().prepare("SELECT code, method, redirect, adding, browser, at FROM sign_in_trouble ORDER BY id").all() as
        Record<string, unknown>[]).map((r) => ({ ...r, redirect: r.redirect === 1, adding: r.adding === 1 })),
    }),
    "POST /clock": (body) => {
      const input = (body ?? {}) as Record<string, unknown>;
      const ms = input.advance_ms;
      if (typeof ms !== "number" || !Number.isInteger(ms) || ms < 0) throw badRequest("advance_ms is a whole number of milliseconds.");
      deps.clock.advance(ms);
      return { offset_ms: deps.clock.offset };
    },
    "DELETE /clock": () => {
      deps.clock.reset();
    },
    ...deps.extra,
  };

  async function handle(req: IncomingMessage, res: ServerResponse) {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    const route = routes[`${req.method} ${url.pathname}`];
    try {
      const raw = await readBody(req, 1_048_576);
      if (!route) throw notFound("There is no such control route.");
      const answer = await route(jsonBody(raw, req.headers["content-type"] ?? "application/json"), url.searchParams);
      send(res, answer === undefined ? 204 : req.method === "POST" && url.pathname !== "/reset" ? 201 : 200, answer);
    } catch (e) {
      if (e instanceof ApiFailure) return send(res, e.status, { code: e.code, message: e.message });
      send(res, 500, { code: "internal", message: (e as Error).message });
    }
  }

  return createServer((req, res) => void handle(req, res));
}
