// A provider credential that could not sign in because the address already
// has an account; it is linked once the person signs in that other way.
// It can sign in as the person, so it stays in memory and this tab's session
// storage: never local storage, which outlives the tab and is shared.
import { type AuthCredential, linkWithCredential, OAuthCredential, type User } from "firebase/auth";
import { keys, readJson, removeItem, writeJson } from "./storage.js";

let inMemory: AuthCredential | null = null;

export function keepPendingCredential(credential: AuthCredential): void {
  inMemory = credential;
  writeJson("session", keys.pendingCredential, credential.toJSON());
  // A copy an older build may have left behind.
  removeItem("local", keys.pendingCredential);
}

export function pendingCredential(): AuthCredential | null {
  removeItem("local", keys.pendingCredential);
  if (inMemory) return inMemory;
  const stored = readJson("session", keys.pendingCredential);
  if (stored === undefined || stored === null || typeof stored !== "object") return null;
  try {
    return OAuthCredential.fromJSON(stored as object);
  } catch {
    return null;
  }
}

export function clearPendingCredential(): void {
  inMemory = null;
  removeItem("session", keys.pendingCredential);
  removeItem("local", keys.pendingCredential);
}

/** Links a waiting credential to the user who just signed in; failures are ignored. */
export async function linkPendingCredential(user: User): Promise<void> {
  const credential = pendingCredential();
  clearPendingCredential();
  if (!credential) return;
  try {
    await linkWithCredential(user, credential);
  } catch {
    // The person can still sign in the way they just did.
  }
}
