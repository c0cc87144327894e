// Requests of the feedback panel, tied to the account that opened it: a report
// must never reach the service as somebody else.
import { tabSession } from "./account.js";
import { clock } from "./clock.js";
import { ACCOUNT_CHANGED_MESSAGE, ApiError } from "./errors.js";
import { apiRequest } from "./request.js";

const FEEDBACK_TIMEOUT_MS = 30_000;

export interface FeedbackAccount {
  uid: string;
}

function checkAccount(account: FeedbackAccount): void {
  if (tabSession().uid() !== account.uid) {
    throw new ApiError(401, "account_changed", ACCOUNT_CHANGED_MESSAGE);
  }
}

export async function feedbackRequest<T = unknown>(
  account: FeedbackAccount,
  path: string,
  method = "GET",
  body?: unknown,
): Promise<T> {
  checkAccount(account);
  let token: string | null = null;
  try {
    token = await tabSession().getIdToken(true);
  } finally {
    checkAccount(account);
  }

  const controller = new AbortController();
  const timer = clock().setTimeout(
    () => controller.abort(new DOMException("The feedback request timed out.", "TimeoutError")),
    FEEDBACK_TIMEOUT_MS,
  );
  try {
    const answer = await apiRequest<T>(path, {
      method,
      signal: controller.signal,
      ...(token ? { headers: { Authorization: "Bearer " + token } } : {}),
      ...(body === undefined ? {} : { body: JSON.stringify(body) }),
    });
    checkAccount(account);
    return answer;
  } finally {
    clock().clearTimeout(timer);
  }
}

export function feedbackPost<T = unknown>(account: FeedbackAccount, path: string, body?: unknown): Promise<T> {
  return feedbackRequest<T>(account, path, "POST", body);
}
