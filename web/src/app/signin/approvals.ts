// Sending an approval back to the app that asked: a form post to the desktop
// shell's loopback return, or the service's hand-over to the mobile app.
import { tabAuth } from "../accounts/index.js";
import { ApiError, apiPost } from "../api/index.js";
import type { LoopbackRequest } from "./loopbackCallback.js";
import { DESKTOP_FAILED, MOBILE_FAILED, MOBILE_SIGN_IN_CHANGED } from "./handOverTexts.js";
import { clearNativeReturn } from "./native.js";

function failure(error: unknown, fallback: string): ApiError {
  if (error instanceof ApiError && error.message) return error;
  return new ApiError(error instanceof ApiError ? error.status : 0, error instanceof ApiError ? error.code : "error", fallback);
}

/** Form fields for the shell: every text member of the service's answer, then the request's state. */
export function loopbackFields(answer: unknown, state: string): [string, string][] {
  if (!answer || typeof answer !== "object" || Array.isArray(answer)) return [];
  const fields: [string, string][] = [];
  for (const [name, value] of Object.entries(answer as Record<string, unknown>)) {
    // A second state would make the shell refuse the whole form.
    if (name === "state") continue;
    if (typeof value === "string" || typeof value === "number") fields.push([name, String(value)]);
  }
  return [...fields, ["state", state]];
}

function submitForm(action: string, fields: [string, string][]): void {
  const form = document.createElement("form");
  form.method = "POST";
  form.action = action;
  form.acceptCharset = "UTF-8";
  form.hidden = true;
  for (const [name, value] of fields) {
    const input = document.createElement("input");
    input.type = "hidden";
    input.name = name;
    input.value = value;
    form.append(input);
  }
  document.body.append(form);
  form.submit();
  form.remove();
}

/**
 * Asks the service for a sign-in link of the signed-in person and posts it to
 * the shell's return address. Nothing is posted unless the service answered.
 */
export async function approveDesktopSignIn(request: LoopbackRequest): Promise<void> {
  let answer: unknown;
  try {
    answer = await apiPost("/auth/desktop");
  } catch (error) {
    throw failure(error, DESKTOP_FAILED);
  }
  const fields = loopbackFields(answer, request.state);
  if (!["uid", "email", "link"].every((name) => fields.some(([field]) => field === name))) {
    throw new ApiError(0, "invalid_answer", DESKTOP_FAILED);
  }
  clearNativeReturn();
  submitForm(request.url, fields);
}

/** Hands the tab's session to the mobile app that showed `challenge`, when `uid` is still the one signed in. */
export async function approveMobileSignIn(challenge: string, uid: string): Promise<void> {
  const auth = tabAuth();
  const user = auth.currentUser;
  if (!user || user.uid !== uid) throw new ApiError(0, "signed_out", MOBILE_SIGN_IN_CHANGED);
  clearNativeReturn();
  try {
    await apiPost("/auth/mobile/approve", { challenge, refresh_token: user.refreshToken, api_key: auth.app.options.apiKey ?? "" });
  } catch (error) {
    throw failure(error, MOBILE_FAILED);
  }
}
