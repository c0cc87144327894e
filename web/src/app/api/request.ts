// The one way the client calls the service's HTTP API.
import { tabSession } from "./account.js";
import { clock } from "./clock.js";
import { ApiError, errorFromAnswer, GENERIC_MESSAGE, loggedCode, offlineError } from "./errors.js";
import { recordClientEvent, type ClientEventFields } from "./eventLog.js";
import { apiBase } from "./origin.js";
import { currentScreen, normaliseUuid, operationName, type ScreenRecord } from "./screen.js";

const MAX_ELAPSED_MS = 3_600_000;

/** Options of fetch; `body` is already JSON text. */
export type ApiRequestOptions = RequestInit;

// Feedback calls would otherwise report on themselves.
function isUnlogged(path: string): boolean {
  const bare = path.split(/[?#]/, 1)[0]!;
  return bare === "/admin/me" || bare.startsWith("/feedback") || bare.startsWith("/admin/feedback");
}

function isTimeout(error: unknown, signal: AbortSignal | null | undefined): boolean {
  // DOMException is not always an Error of this realm, so go by the name.
  const named = (value: unknown) =>
    typeof value === "object" && value !== null && (value as { name?: unknown }).name === "TimeoutError";
  return named(error) || (signal?.aborted === true && named(signal.reason));
}

function browserOnline(): boolean {
  return typeof navigator === "undefined" || navigator.onLine !== false;
}

function timeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone ?? "UTC";
  } catch {
    return "UTC";
  }
}

function requestHeaders(token: string | null, hasBody: boolean, extra: HeadersInit | undefined): Headers {
  const headers = new Headers({ "X-Time-Zone": timeZone() });
  if (hasBody) headers.set("Content-Type", "application/json");
  if (token) headers.set("Authorization", "Bearer " + token);
  new Headers(extra).forEach((value, name) => headers.set(name, value));
  return headers;
}

function bodyRequestId(text: string): string | undefined {
  try {
    const body: unknown = JSON.parse(text);
    return body !== null && typeof body === "object" ? normaliseUuid((body as Record<string, unknown>).request_id) : undefined;
  } catch {
    return undefined;
  }
}

/**
 * Calls `path` (starting with "/", query allowed) under the API base and
 * answers its JSON, or undefined for 204. Every failure is an ApiError, except
 * that a signal aborted before sending rethrows its own reason.
 */
export async function apiRequest<T = unknown>(path: string, options: ApiRequestOptions = {}): Promise<T> {
  const { signal } = options;
  signal?.throwIfAborted();

  const session = tabSession();
  const uid = session.uid();
  const method = (options.method ?? "GET").toUpperCase();
  const operation = operationName(path, method);
  const screen: ScreenRecord | null = uid && !isUnlogged(path) ? currentScreen() : null;
  const started = clock().now();

  const token = await session.getIdToken();
  signal?.throwIfAborted();

  const log = (fields: ClientEventFields) => {
    // A request that outlived its user says nothing about the next one.
    if (!screen || !uid || tabSession().uid() !== uid) return;
    const elapsed = Math.round(clock().now() - started);
    recordClientEvent(uid, screen, {
      source: operation === "bot_draft" ? "review" : "api",
      operation,
      ...fields,
      elapsed_ms: Math.min(MAX_ELAPSED_MS, Math.max(0, elapsed)),
    });
  };

  const hasBody = options.body !== undefined && options.body !== null;
  let response: Response;
  try {
    response = await fetch(apiBase + path, {
      ...options,
      method,
      headers: requestHeaders(token, hasBody, options.headers),
    });
  } catch (error) {
    const timedOut = isTimeout(error, signal);
    if (timedOut || !signal?.aborted) {
      if (timedOut) log({ outcome: "timeout", code: "timeout" });
      else if (browserOnline()) log({ outcome: "failed", code: "network" });
      else log({ outcome: "offline", code: "offline" });
    }
    throw offlineError();
  }

  const headerRequestId = normaliseUuid(response.headers.get("X-Request-Id"));

  if (response.status < 200 || response.status > 299) {
    let text = "";
    try {
      text = await response.text();
    } catch {
      // A body cut off counts as unreadable.
    }
    const error = errorFromAnswer(response.status, text);
    if (response.status === 401 && error.code === "signed_out") {
      try {
        await session.signOut();
      } catch {
        // The session is refused either way; the account slots clean up.
      }
    } else {
      log({
        outcome: "failed",
        status: response.status,
        code: loggedCode(error.code),
        request_id: headerRequestId ?? bodyRequestId(text),
      });
    }
    throw error;
  }

  if (operation === "file_prepare" || operation === "file_finalize") {
    log({ outcome: "succeeded", status: response.status, request_id: headerRequestId });
  }
  if (response.status === 204) return undefined as T;
  try {
    return (await response.json()) as T;
  } catch {
    throw new ApiError(response.status, "error", GENERIC_MESSAGE);
  }
}

function withBody(method: string, body: unknown, options?: ApiRequestOptions): ApiRequestOptions {
  return { ...options, method, ...(body === undefined ? {} : { body: JSON.stringify(body) }) };
}

/** POST with the JSON text of `body`; no body at all when it is not given. */
export function apiPost<T = unknown>(path: string, body?: unknown, options?: ApiRequestOptions): Promise<T> {
  return apiRequest<T>(path, withBody("POST", body, options));
}

export function apiPut<T = unknown>(path: string, body: unknown): Promise<T> {
  return apiRequest<T>(path, withBody("PUT", body));
}

export function apiPatch<T = unknown>(path: string, body: unknown): Promise<T> {
  return apiRequest<T>(path, withBody("PATCH", body));
}

export function apiDelete<T = unknown>(path: string): Promise<T> {
  return apiRequest<T>(path, { method: "DELETE" });
}
