export const OFFLINE_MESSAGE = "We couldn't reach Vorpin. Check your connection and try again.";
export const GENERIC_MESSAGE = "Something went wrong. Try again in a moment.";
export const EXPORT_FAILED_MESSAGE = "That export could not be made. Try again in a moment.";
export const ACCOUNT_CHANGED_MESSAGE = "Your signed-in account changed. Reopen Feedback.";

/** A failed service call: `status` 0 means no answer arrived. */
export class ApiError extends Error {
  override name = "ApiError";
  readonly status: number;
  readonly code: string;
  /** The error body as the service sent it; an empty object when there was none. */
  readonly data: unknown;

  constructor(status: number, code: string, message: string, data: unknown = {}) {
    super(message);
    this.status = status;
    this.code = code;
    this.data = data;
  }
}

export function offlineError(): ApiError {
  return new ApiError(0, "offline", OFFLINE_MESSAGE);
}

// Codes outside this set are kept on the error but logged as "other", so the
// diagnostics never carry free text from an answer.
export const knownErrorCodes: ReadonlySet<string> = new Set([
  "unauthorized",
  "signed_out",
  "forbidden",
  "not_for_tokens",
  "read_only_token",
  "not_found",
  "bad_request",
  "team_full",
  "read_only",
  "account_suspended",
  "suspended",
  "conflict",
  "internal",
  "rate_limited",
  "owns_projects",
  "offline",
  "timeout",
  "cancelled",
  "network",
  "error",
  "other",
]);

export function loggedCode(code: string): string {
  return knownErrorCodes.has(code) ? code : "other";
}

/** Reads an error answer's body: its `code` and `message` where they are strings. */
export function errorFromAnswer(status: number, bodyText: string): ApiError {
  let body: unknown;
  try {
    body = JSON.parse(bodyText);
  } catch {
    return new ApiError(status, "error", GENERIC_MESSAGE);
  }
  const fields = body !== null && typeof body === "object" ? (body as Record<string, unknown>) : {};
  const code = typeof fields.code === "string" && fields.code !== "" ? fields.code : "error";
  const message = typeof fields.message === "string" && fields.message !== "" ? fields.message : GENERIC_MESSAGE;
  return new ApiError(status, code, message, body);
}
