// One sign-in instance per account slot, made on first use.
import { type FirebaseApp, type FirebaseOptions, getApp, getApps, initializeApp } from "firebase/app";
import {
  type Auth,
  browserLocalPersistence,
  browserSessionPersistence,
  connectAuthEmulator,
  getAuth,
  indexedDBLocalPersistence,
  initializeAuth,
} from "firebase/auth";
import { isShell } from "../bridge/ipc.js";
import { tabSlot } from "./tabSlot.js";

const DEFAULT_APP = "[DEFAULT]";

/** The SDK application name of a slot: the default one, then "vorpin-2" to "vorpin-5". */
export function slotAppName(slot: number): string {
  return slot === 0 ? DEFAULT_APP : "vorpin-" + (slot + 1);
}

function setting(name: string): string {
  const value: unknown = import.meta.env[name];
  return typeof value === "string" ? value.trim() : "";
}

// Read when the first instance is made, so tests can point it at their emulator.
function options(): FirebaseOptions {
  return {
    apiKey: setting("VITE_FIREBASE_API_KEY"),
    authDomain: setting("VITE_FIREBASE_AUTH_DOMAIN"),
    projectId: setting("VITE_FIREBASE_PROJECT_ID"),
  };
}

const instances = new Map<number, Auth>();

function appFor(slot: number): FirebaseApp {
  const name = slotAppName(slot);
  if (getApps().some((app) => app.name === name)) return getApp(name);
  return slot === 0 ? initializeApp(options()) : initializeApp(options(), name);
}

/**
 * The shell signs in through the system browser, never by pop-up or redirect,
 * so its instances go without the pop-up helper: under the shell's engine the
 * SDK would load that helper's frames from the internet before it reads the
 * stored user, holding every start on the sign-in page until they time out.
 */
function makeAuth(app: FirebaseApp): Auth {
  if (!isShell()) return getAuth(app);
  try {
    return initializeAuth(app, { persistence: [indexedDBLocalPersistence, browserLocalPersistence, browserSessionPersistence] });
  } catch {
    // Made already (by another module's getAuth): the one there is.
    return getAuth(app);
  }
}

export function slotAuth(slot: number): Auth {
  let auth = instances.get(slot);
  if (!auth) {
    auth = makeAuth(appFor(slot));
    const emulator = setting("VITE_AUTH_EMULATOR");
    if (emulator !== "") connectAuthEmulator(auth, emulator, { disableWarnings: true });
    instances.set(slot, auth);
  }
  return auth;
}

/** The instance of the tab's slot: its user is the tab's account. */
export function tabAuth(): Auth {
  return slotAuth(tabSlot());
}

/** The uid the slot's instance holds once it has loaded its stored user. */
export async function settledUid(slot: number): Promise<string | null> {
  const auth = slotAuth(slot);
  await auth.authStateReady();
  return auth.currentUser?.uid ?? null;
}
