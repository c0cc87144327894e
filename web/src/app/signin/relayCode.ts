// Relay codes carry a sign-in link from the browser or app that opened it
// back to the page that asked for it.
import { ApiError, apiBase, apiPost, clock } from "../api/index.js";

export const TAKE_TIMEOUT_MS = 15_000;

export const CODE_CHECK_FAILED = "That code could not be checked. Ask for a new sign-in link.";
export const HANDOFF_FAILED = "That sign-in could not be completed. Ask for a new sign-in link.";
export const CODE_TIMEOUT = "Checking that code took too long. Check your connection and ask for a new sign-in link.";
export const CODE_OFFLINE = "We could not check that code. Check your connection and try again.";

/** Leaves `link` with the service and answers the code that takes it back out. */
export async function handRelayCode(relay: string, link: string): Promise<string> {
  const answer = await apiPost<{ code?: unknown }>("/auth/relay/hand", { nonce: relay, link });
  if (typeof answer?.code !== "string" || answer.code === "") throw new ApiError(0, "invalid_handoff", HANDOFF_FAILED);
  return answer.code;
}

function field(body: unknown, name: string): string | null {
  const value = body !== null && typeof body === "object" ? (body as Record<string, unknown>)[name] : undefined;
  return typeof value === "string" && value !== "" ? value : null;
}

/** Exchanges a typed code for the sign-in link it stands for. */
export async function takeRelayCode(relay: string, code: string): Promise<string> {
  const abort = new AbortController();
  let timedOut = false;
  const timer = clock().setTimeout(() => {
    timedOut = true;
    abort.abort();
  }, TAKE_TIMEOUT_MS);
  try {
    const response = await fetch(apiBase + "/auth/relay/take", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ nonce: relay, code }),
      signal: abort.signal,
    });
    const text = await response.text();
    let body: unknown = null;
    try {
      body = JSON.parse(text);
    } catch {
      // An unreadable answer: its status still says what happened.
    }
    if (response.status < 200 || response.status > 299) {
      throw new ApiError(response.status, field(body, "code") ?? "error", field(body, "message") ?? CODE_CHECK_FAILED, body ?? {});
    }
    const link = field(body, "link");
    if (!link) throw new ApiError(0, "invalid_handoff", HANDOFF_FAILED);
    return link;
  } catch (error) {
    if (error instanceof ApiError) throw error;
    if (timedOut) throw new ApiError(0, "sign_in_timeout", CODE_TIMEOUT);
    throw new ApiError(0, "offline", CODE_OFFLINE);
  } finally {
    clock().clearTimeout(timer);
  }
}
