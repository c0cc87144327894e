import { randomUUID } from "node:crypto";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { Db } from "./db.js";
import { ApiFailure, defaultFailure } from "./errors.js";
import type { Faults } from "./faults.js";
import { jsonBody, loggableBody, readBody, send, TooLarge, validTimeZone } from "./httpUtil.js";
import type { Identity } from "./identity.js";
import type { RealtimeHub } from "./realtime/hub.js";
import { hideSecrets, loggableHeaders, queryObject, type LoggedRequest, type RequestLog } from "./requestLog.js";
import type { Answer, Router } from "./router.js";
import { hideCapability } from "./files/deliveries.js";
import { isTokenHeader, personForToken } from "./account/tokens.js";

export interface ApiDeps {
  db: () => Db;
  identity: Identity;
  router: Router;
  hub: RealtimeHub;
  faults: Faults;
  log: RequestLog;
  allowedOrigins: string[];
  maxBodyBytes: number;
  now: () => number;
  /** Serves paths outside the API (signed file downloads); true when it answered. */
  files?: (req: IncomingMessage, res: ServerResponse, url: URL, allowed: Set<string>) => boolean;
  /** Paths of `files` that the request log keeps (deliveries), their capability hidden. */
  filePaths?: RegExp;
  /** Whether an Authorization header carries a meeting guest's call credential (no member rights). */
  isGuest?: (authorization: string | undefined) => boolean;
}

const API_BASE = "/api/v1";
const ALLOWED_METHODS = "GET, POST, PUT, PATCH, DELETE";
const ALLOWED_HEADERS = "Authorization, Content-Type, X-Time-Zone, X-Seconds, X-Clip-Id, X-Capture-Age-Ms, X-Capture-End-Age-Ms";

function sendFile(res: ServerResponse, status: number, file: NonNullable<Answer["file"]>): void {
  const data = typeof file.data === "string" ? Buffer.from(file.data, "utf8") : file.data;
  res.setHeader("Cache-Control", "no-store");
  res.setHeader("Content-Disposition", `attachment; filename*=UTF-8''${encodeURIComponent(file.name)}`);
  res.writeHead(status, { "Content-Type": file.type, "Content-Length": data.length });
  res.end(data);
}

function failure(
  res: ServerResponse, entry: LoggedRequest | null, requestId: string, status: number, code?: string, message?: string,
  extra: Record<string, unknown> = {},
) {
  const fallback = defaultFailure(status);
  if (entry) entry.status = status;
  send(res, status, { ...extra, code: code ?? fallback.code, message: message ?? fallback.message, request_id: requestId });
}

export function createApiServer(deps: ApiDeps): Server {
  const origins = new Set(deps.allowedOrigins);

  async function handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const requestId = randomUUID();
    res.setHeader("X-Request-Id", requestId);
    const origin = req.headers.origin;
    const originAllowed = origin !== undefined && origins.has(origin);
    if (originAllowed) {
      // Exact origins only: shared pages call with credentials, which never goes with a wildcard.
      res.setHeader("Access-Control-Allow-Origin", origin);
      res.setHeader("Access-Control-Allow-Credentials", "true");
      res.setHeader("Access-Control-Expose-Headers", "X-Request-Id");
    }
    res.setHeader("Vary", "Origin");

    const method = (req.method ?? "GET").toUpperCase();
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    if (deps.files && deps.filePaths?.test(url.pathname)) {
      const entry = deps.log.add({
        request_id: requestId, time: new Date().toISOString(), method, path: url.pathname,
        query: queryObject(hideCapability(url)), headers: loggableHeaders(req.headers), body: null,
        time_zone: null, person_id: null, status: null, fault_id: null,
      });
      res.on("finish", () => (entry.status = res.statusCode));
    }
    if (deps.files?.(req, res, url, origins)) return;
    let raw: Buffer;
    let tooLarge = false;
    try {
      raw = await readBody(req, deps.maxBodyBytes);
    } catch (e) {
      if (!(e instanceof TooLarge)) throw e;
      raw = Buffer.alloc(0);
      tooLarge = true;
    }
    const timeZoneHeader = req.headers["x-time-zone"];
    const timeZone = validTimeZone(typeof timeZoneHeader === "string" ? timeZoneHeader : undefined);
    const path = url.pathname.startsWith(API_BASE + "/") ? url.pathname.slice(API_BASE.length) : null;
    let found: ReturnType<Router["match"]> = null;
    try {
      if (path !== null) found = deps.router.match(method, path);
    } catch (e) {
      // A malformed escape in a path segment names no route.
      if (!(e instanceof URIError)) throw e;
    }
    const secret = found !== null && found !== "wrong-method" ? found.route.secret : undefined;
    const entry = deps.log.add({
      request_id: requestId,
      time: new Date().toISOString(),
      method,
      path: url.pathname,
      query: queryObject(hideCapability(url)),
      headers: loggableHeaders(req.headers),
      body: tooLarge ? { bytes: "over the limit" } : hideSecrets(loggableBody(raw, req.headers["content-type"]), secret),
      time_zone: typeof timeZoneHeader === "string" ? timeZoneHeader : null,
      person_id: null,
      status: null,
      fault_id: null,
    });

    const fault = deps.faults.take(method, url.pathname);
    if (fault) {
      entry.fault_id = fault.id;
      if (fault.delay_ms > 0) await new Promise((r) => setTimeout(r, fault.delay_ms));
      if (fault.hang) return;
      if (fault.drop) {
        req.socket.destroy();
        return;
      }
      if (fault.status !== null) {
        entry.status = fault.status;
        if (fault.raw_body !== null) {
          res.setHeader("Cache-Control", "no-store");
          res.writeHead(fault.status, { "Content-Type": fault.content_type, "Content-Length": Buffer.byteLength(fault.raw_body) });
          res.end(fault.raw_body);
          return;
        }
        if (fault.body === null) return failure(res, entry, requestId, fault.status);
        return send(res, fault.status, fault.body);
      }
    }

    if (method === "OPTIONS" && req.headers["access-control-request-method"]) {
      if (!originAllowed) return failure(res, entry, requestId, 403, "forbidden", "This origin may not call the API.");
      res.setHeader("Access-Control-Allow-Methods", ALLOWED_METHODS);
      res.setHeader("Access-Control-Allow-Headers", ALLOWED_HEADERS);
      res.setHeader("Access-Control-Max-Age", "600");
      entry.status = 204;
      return send(res, 204);
    }
    if (tooLarge) {
      res.setHeader("Connection", "close");
      return failure(res, entry, requestId, 413);
    }

    if (found === null) return failure(res, entry, requestId, 404, "not_found", "There is no such route.");
    if (found === "wrong-method") return failure(res, entry, requestId, 405, "bad_request", `${method} is not allowed here.`);

    try {
      const body = found.route.raw ? raw : jsonBody(raw, req.headers["content-type"]);
      const db = deps.db();
      const base = { db, params: found.params, query: url.searchParams, body, timeZone, hub: deps.hub, now: deps.now, headers: req.headers };
      let answer: Answer;
      if (found.route.public) {
        const viewer = found.route.viewer && req.headers.authorization
          ? await deps.identity.personFor(req.headers.authorization).catch(() => null)
          : null;
        if (viewer) entry.person_id = viewer.id;
        answer = await found.route.handler({ ...base, viewer });
      } else {
        // A guest is known, so the answer is a refusal of the right, not of the sign-in.
        if (deps.isGuest?.(req.headers.authorization)) {
          return failure(res, entry, requestId, 403, "guest", "You joined as a guest, so you can't do that. Ask the host.");
        }
        const header = req.headers.authorization;
        const person = isTokenHeader(header)
          ? personForToken(db, header!, found.route, found.params, deps.now())
          : await deps.identity.personFor(header);
        entry.person_id = person.id;
        if (timeZone && timeZone !== person.time_zone) {
          db.prepare("UPDATE people SET time_zone = ? WHERE id = ?").run(timeZone, person.id);
          person.time_zone = timeZone;
        }
        answer = await found.route.handler({ ...base, person });
      }
      const status = answer.status ?? (answer.body === undefined && !answer.file ? 204 : 200);
      entry.status = status;
      for (const [name, value] of Object.entries(answer.headers ?? {})) res.setHeader(name, value);
      if (answer.file) return sendFile(res, status, answer.file);
      send(res, status, answer.body);
    } catch (e) {
      if (e instanceof ApiFailure) return failure(res, entry, requestId, e.status, e.code, e.message, e.extra);
      process.stderr.write(`devservice: ${method} ${url.pathname} failed (${requestId}): ${(e as Error).stack ?? e}\n`);
      failure(res, entry, requestId, 500);
    }
  }

  const server = createServer((req, res) => {
    handle(req, res).catch((e: unknown) => {
      process.stderr.write(`devservice: request failed: ${(e as Error).stack ?? e}\n`);
      if (!res.headersSent) send(res, 500, { code: "internal", message: defaultFailure(500).message, request_id: res.getHeader("X-Request-Id") });
    });
  });
  // Node closes an idle kept-alive connection after 5 s; a POST sent on it just as it
  // closes is lost (clients do not resend non-idempotent requests). Hosted services keep
  // idle connections for a minute or more, longer than the clients do.
  server.keepAliveTimeout = 75_000;
  server.headersTimeout = 76_000;
  return server;
}
