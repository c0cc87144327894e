// Signing a slot's instance in with one of the identity providers: a pop-up
// in a browser, a full redirect on phones and installed apps, and inside the
// desktop shell the system browser through the shell.
import { FirebaseError } from "firebase/app";
import {
  type Auth,
  type AuthCredential,
  beforeAuthStateChanged,
  GithubAuthProvider,
  GoogleAuthProvider,
  OAuthProvider,
  signInWithEmailLink,
  signInWithPopup,
  signInWithRedirect,
  type User,
} from "firebase/auth";
import { apiPost } from "../api/request.js";
import { call } from "../bridge/commands.js";
import type { Credentials } from "../bridge/contract.js";
import { isShell } from "../bridge/ipc.js";
import { runsAsInstalledApp } from "../desktop/platform.js";
import { markExpectedSwitch } from "./expectSwitch.js";
import { keepPendingCredential, linkPendingCredential } from "./pendingCredential.js";
import { authProviderFor, type ProviderName, providerIds } from "./providers.js";
import { keys, writeItem } from "./storage.js";

export const DESKTOP_MISMATCH_MESSAGE = "The desktop sign-in did not match the approved account.";
export const SAME_EMAIL_JOINED = "vorpin/same-email-joined";
const CANCELLED = "Sign-in cancelled";
const ACCOUNT_EXISTS = "auth/account-exists-with-different-credential";

export interface ProviderSignInOptions {
  choose?: boolean;
  hint?: string;
  redirect?: boolean;
}

export function usesRedirect(): boolean {
  return /Android|iPhone|iPad|iPod|Mobile|Tablet/i.test(navigator.userAgent) || runsAsInstalledApp();
}

/** The shell's browser sign-in; its cancel answer becomes the SDK's silent pop-up-closed code. */
export async function desktopBrowserSignIn(provider: ProviderName): Promise<Credentials> {
  try {
    return await call("browser_sign_in", { provider });
  } catch (error) {
    if (error === CANCELLED) throw new FirebaseError("auth/popup-closed-by-user", CANCELLED);
    throw error;
  }
}

/** Signs in by e-mail link, refusing any user other than the one the shell approved. */
export async function signInApproved(auth: Auth, credentials: Credentials): Promise<User> {
  let refused = false;
  const removeGuard = beforeAuthStateChanged(auth, (user) => {
    if (user && user.uid !== credentials.uid) {
      refused = true;
      throw new Error(DESKTOP_MISMATCH_MESSAGE);
    }
  });
  try {
    return (await signInWithEmailLink(auth, credentials.email, credentials.link)).user;
  } catch (error) {
    // The SDK reports a refusal under a code of its own.
    if (refused) throw new FirebaseError("vorpin/desktop-mismatch", DESKTOP_MISMATCH_MESSAGE);
    throw error;
  } finally {
    removeGuard();
  }
}

/** The provider credential an account-exists error carries, if any. */
export function credentialFromError(provider: ProviderName, error: unknown): AuthCredential | null {
  if (!(error instanceof FirebaseError)) return null;
  switch (provider) {
    case "google":
      return GoogleAuthProvider.credentialFromError(error);
    case "github":
      return GithubAuthProvider.credentialFromError(error);
    default:
      return OAuthProvider.credentialFromError(error);
  }
}

/**
 * Signs `auth` in with `provider`. Inside the shell and with a pop-up the
 * user is answered; a redirect leaves the page and never answers.
 */
export async function providerSignIn(provider: ProviderName, auth: Auth, options: ProviderSignInOptions = {}): Promise<User> {
  markExpectedSwitch();
  if (isShell()) {
    const user = await signInApproved(auth, await desktopBrowserSignIn(provider));
    await linkPendingCredential(user);
    return user;
  }
  const settings = authProviderFor(provider, { choose: options.choose, hint: options.hint });
  if (options.redirect || usesRedirect()) {
    writeItem("session", keys.signInRedirect, provider);
    await signInWithRedirect(auth, settings);
    return new Promise<User>(() => {});
  }
  try {
    const { user } = await signInWithPopup(auth, settings);
    await linkPendingCredential(user);
    return user;
  } catch (error) {
    if (error instanceof FirebaseError && error.code === ACCOUNT_EXISTS) {
      const credential = credentialFromError(provider, error);
      if (credential) keepPendingCredential(credential);
    }
    throw error;
  }
}

interface SameEmailAnswer {
  email?: unknown;
  link?: unknown;
}

/**
 * For an account-exists error: asks the service to join the provider to the
 * account with the same verified address, signs in by the link it answers and
 * links the provider at once. Answers null when the error does not carry what
 * the service needs; the page then offers the other ways.
 */
export async function sameEmailJoin(provider: ProviderName, auth: Auth, error: unknown): Promise<User | null> {
  if (!(error instanceof FirebaseError)) return null;
  const email = typeof error.customData?.email === "string" ? error.customData.email : "";
  const credential = credentialFromError(provider, error);
  const oauth = credential as { accessToken?: string; idToken?: string } | null;
  const token = provider === "apple" ? oauth?.idToken : oauth?.accessToken;
  if (!email || !credential || !token) return null;
  const answer = await apiPost<SameEmailAnswer>("/auth/same-email", {
    provider: providerIds[provider],
    email,
    access_token: oauth?.accessToken ?? "",
    id_token: provider === "apple" ? token : "",
  });
  if (typeof answer?.email !== "string" || typeof answer.link !== "string") return null;
  keepPendingCredential(credential);
  markExpectedSwitch();
  const { user } = await signInWithEmailLink(auth, answer.email, answer.link);
  await linkPendingCredential(user);
  return user;
}
