// The checks of an app's sign-in request that come before the service is asked.
export interface ConsentQuery {
  response_type: string | null;
  client_id: string | null;
  redirect_uri: string | null;
  code_challenge: string | null;
  code_challenge_method: string | null;
  scope: string | null;
  state: string | null;
  resource: string | null;
}

export const UNSUPPORTED = "This app asked to sign in in a way Vorpin doesn't support. Update the app and try again.";
export const INCOMPLETE = "This sign-in link is missing what the app should have sent. Start again from the app.";
export const UNSAFE = "This app didn't start sign-in safely, so Vorpin won't connect it. Update the app and try again.";

// An S256 challenge is the URL-safe base64 of a SHA-256 digest: exactly 43 characters.
const CHALLENGE = /^[A-Za-z0-9_-]{43}$/;

export function readConsentQuery(search: string): ConsentQuery {
  const q = new URLSearchParams(search);
  const keys = ["response_type", "client_id", "redirect_uri", "code_challenge", "code_challenge_method", "scope", "state", "resource"] as const;
  return Object.fromEntries(keys.map((k) => [k, q.get(k)])) as unknown as ConsentQuery;
}

/** The reason the request is refused without asking the service, or null when it may be asked. */
export function consentRefusal(q: ConsentQuery): string | null {
  if (q.response_type !== "code") return UNSUPPORTED;
  if (!q.client_id || !q.redirect_uri) return INCOMPLETE;
  if (q.code_challenge_method !== "S256" || !q.code_challenge || !CHALLENGE.test(q.code_challenge)) return UNSAFE;
  return null;
}

export const wantsWrite = (scope: string | null) => (scope ?? "").split(/\s+/).includes("vorpin:write");

/** Where "Deny" sends the person: the app's own address with the refusal. */
export function denyAddress(redirectUri: string, state: string | null): string {
  const url = new URL(redirectUri);
  url.searchParams.set("error", "access_denied");
  if (state) url.searchParams.set("state", state);
  return url.href;
}
