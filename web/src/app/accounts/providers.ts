// The four identity providers and their per-provider sign-in settings.
import { type AuthProvider, GithubAuthProvider, GoogleAuthProvider, OAuthProvider } from "firebase/auth";

export type ProviderName = "google" | "apple" | "microsoft" | "github";
export type SignInWay = ProviderName | "email";

export const providerLabels: Record<ProviderName, string> = {
  google: "Google",
  apple: "Apple",
  microsoft: "Microsoft",
  github: "GitHub",
};

/** The sign-in SDK's id of each provider. */
export const providerIds: Record<ProviderName, string> = {
  google: "google.com",
  apple: "apple.com",
  microsoft: "microsoft.com",
  github: "github.com",
};

export function isProviderName(value: unknown): value is ProviderName {
  return typeof value === "string" && Object.hasOwn(providerLabels, value);
}

export interface ProviderOptions {
  /** Let the person pick among the provider's accounts. */
  choose?: boolean;
  /** The address to suggest. */
  hint?: string;
}

function withoutEmpty(params: Record<string, string | undefined>): Record<string, string> {
  return Object.fromEntries(Object.entries(params).filter((entry): entry is [string, string] => !!entry[1]));
}

export function authProviderFor(name: ProviderName, { choose = false, hint }: ProviderOptions = {}): AuthProvider {
  const prompt = choose ? "select_account" : undefined;
  switch (name) {
    case "google": {
      const provider = new GoogleAuthProvider();
      provider.setCustomParameters(withoutEmpty({ login_hint: hint, prompt }));
      return provider;
    }
    case "github": {
      const provider = new GithubAuthProvider();
      provider.setCustomParameters(withoutEmpty({ login: hint, prompt }));
      return provider;
    }
    case "microsoft": {
      const provider = new OAuthProvider(providerIds.microsoft);
      provider.addScope("User.Read");
      // Work accounts otherwise sign straight into whichever account is open.
      provider.setCustomParameters(withoutEmpty({ login_hint: hint, prompt: "select_account" }));
      return provider;
    }
    case "apple": {
      const provider = new OAuthProvider(providerIds.apple);
      provider.addScope("email");
      provider.addScope("name");
      return provider;
    }
  }
}

/** Maps the SDK's provider ids and sign-in methods onto the ways offered on the sign-in page. */
export function signInWays(methods: readonly string[]): SignInWay[] {
  const ways: SignInWay[] = [];
  for (const method of methods) {
    const way: SignInWay | undefined =
      method === "password" || method === "emailLink"
        ? "email"
        : (Object.keys(providerIds) as ProviderName[]).find((name) => providerIds[name] === method);
    if (way && !ways.includes(way)) ways.push(way);
  }
  return ways;
}
