import { apiBase } from "../api/index.js";
import { browserKind, isInstalledWebApp, isPhoneOrTablet } from "./device.js";

/**
 * Tells the service that a sign-in went wrong, so failures show up even when
 * nobody writes in. Sent without a token: the person is not signed in.
 */
export function reportSignInTrouble(code: string, method: string, adding: boolean): void {
  try {
    const body = {
      code,
      method,
      redirect: isPhoneOrTablet() || isInstalledWebApp(),
      adding,
      browser: browserKind(),
    };
    fetch(apiBase + "/auth/trouble", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
      keepalive: true,
    }).catch(() => {});
  } catch {
    // A report must never get in the way of the page.
  }
}
