// An address that already has an account under another way of signing in:
// which ways those are, so the page can offer them.
import { type Auth, fetchSignInMethodsForEmail } from "firebase/auth";
import { signInWays, type SignInWay } from "../accounts/index.js";

export interface AccountExists {
  email: string | null;
  ways: SignInWay[];
}

function customData(error: unknown): Record<string, unknown> {
  const data = (error as { customData?: unknown } | null)?.customData;
  return data !== null && typeof data === "object" ? (data as Record<string, unknown>) : {};
}

/** The error's verified providers, else what the sign-in service says about the address. */
export async function lookUpAccountExists(auth: Auth, error: unknown): Promise<AccountExists> {
  const data = customData(error);
  const email = typeof data.email === "string" && data.email !== "" ? data.email : null;
  const response = data._tokenResponse as { verifiedProvider?: unknown } | undefined;
  const verified = Array.isArray(response?.verifiedProvider) ? response.verifiedProvider.filter((p): p is string => typeof p === "string") : [];
  let ways = signInWays(verified);
  if (ways.length === 0 && email) {
    try {
      ways = signInWays(await fetchSignInMethodsForEmail(auth, email));
    } catch {
      // Unknown then: the page offers the usual ways.
    }
  }
  return { email, ways };
}
