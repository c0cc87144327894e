import { isProviderName, providerLabels, type SignInWay } from "../accounts/providers.js";
import { siteDomain } from "./settings.js";
import { pressWord } from "./texts.js";

function providerLabel(method: SignInWay | null | undefined): string | null {
  return isProviderName(method) ? providerLabels[method] : null;
}

export const PROVIDER_FALLBACK = "That sign-in didn't work. Try again, or use another method.";
export const EMAIL_FALLBACK = "We couldn't send that link. Try again in a moment.";

/** The sentence shown for a failed sign-in with the SDK's (or our own) error code. */
export function signInErrorText(
  code: string | null | undefined,
  fallback: string,
  provider: SignInWay | null | undefined,
  adding: boolean,
): string {
  const label = providerLabel(provider);
  switch (code) {
    case "auth/account-exists-with-different-credential":
      return adding
        ? "That email already has a Vorpin account, which signs in with another button (often Google). " + pressWord(true) + " that one and choose the same account" +
            (label ? ", and " + label + " is added to it" : "") +
            "."
        : "That email already has a Vorpin account, which signs in another way. Use the button you signed in with before (often Google)" +
            (label ? ", and " + label + " is added to it, so either works from then on" : "") +
            ".";
    case "auth/operation-not-allowed":
      return (label ?? "That") + " sign-in isn't switched on yet. Use another way for now.";
    case "auth/invalid-email":
      return "That email doesn't look right. Check it and try again.";
    case "auth/network-request-failed":
      return "We couldn't reach the sign-in service. Check your connection and try again.";
    case "auth/popup-blocked":
      return "Your browser blocked the sign-in window. Allow pop-ups for " + siteDomain + " and try again.";
    default:
      return fallback;
  }
}

/** Why a sign-in that ended on an account already signed in here added nothing. */
export function duplicateText(provider: SignInWay | null | undefined, name: string, email: string): string {
  const who = "That signed in as " + name + (email ? " (" + email + ")" : "") + ", who is already signed in here.";
  if (provider === "apple") {
    return who + " Apple only offers the Apple ID on this device, so add the other account with Google, Microsoft or an email link.";
  }
  return who + " Try again and choose your other account: on " + (providerLabel(provider) ?? "the provider") + "'s page " + pressWord() + " it, or “Use another account”.";
}
