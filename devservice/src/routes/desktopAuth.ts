import type { AuthAdmin } from "../authAdmin.js";
import { ApiFailure } from "../errors.js";
import type { Context, Route } from "../router.js";

export interface DesktopAuthDeps {
  admin: AuthAdmin;
  projectId: string;
  webApiKey: string;
  webAppOrigin: string;
}

const fail = (status: number, code: string, message: string) => new ApiFailure(status, code, message);

/**
 * The emulator's own link points at its http action page. The hosted sign-in service mails
 * https links of the project's auth domain, and the desktop shell takes only those; the client
 * reads no more of a link than its code, so the same code in that form signs in just as well.
 */
export function hostedSignInLink(projectId: string, apiKey: string, oobCode: string, continueUrl: string): string {
  const query = new URLSearchParams({ apiKey, mode: "signIn", oobCode, continueUrl, lang: "en" });
  return `https://${projectId}.firebaseapp.com/__/auth/action?${query}`;
}

/** A sign-in link for the signed-in person, for the desktop app that asked this browser to sign in. */
function desktopLink(deps: DesktopAuthDeps) {
  return async ({ person }: Context) => {
    if (!person.uid) throw fail(409, "conflict", "That account can't sign in to the desktop app. Sign in again.");
    let email: string | undefined;
    let code: string;
    try {
      email = (await deps.admin.lookup(person.uid))?.email;
      if (!email) throw fail(409, "no_email", "That account has no email address, so the desktop app can't be signed in with it.");
      code = (await deps.admin.signInLink(email, deps.webAppOrigin + "/signin/finish")).oobCode;
    } catch (e) {
      if (e instanceof ApiFailure) throw e;
      throw fail(503, "internal", "Sign-in can't be checked right now. Try again in a moment.");
    }
    return { body: { uid: person.uid, email, link: hostedSignInLink(deps.projectId, deps.webApiKey, code, deps.webAppOrigin + "/signin/finish") } };
  };
}

export function desktopAuthRoutes(deps: DesktopAuthDeps): Route[] {
  return [{ method: "POST", path: "/auth/desktop", handler: desktopLink(deps) }];
}
