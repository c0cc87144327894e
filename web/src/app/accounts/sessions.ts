// Plugs the slots' sign-in instances into the API client.
import type { Auth } from "firebase/auth";
import { registerAccountSessions, type SignInSession } from "../api/account.js";
import { slotAuth } from "./instances.js";
import { guardedToken } from "./sessionGuard.js";
import { tabSlot } from "./tabSlot.js";

function sessionOf(auth: () => Auth, guardSlot: number | null): SignInSession {
  const uid = () => auth().currentUser?.uid ?? null;
  const token = async (forceRefresh?: boolean) => {
    const user = auth().currentUser;
    return user ? user.getIdToken(forceRefresh) : null;
  };
  return {
    ready: () => auth().authStateReady(),
    uid,
    getIdToken: (forceRefresh) =>
      guardSlot === null ? token(forceRefresh) : guardedToken(guardSlot, uid(), () => token(forceRefresh)),
    signOut: () => auth().signOut(),
  };
}

/** Registers the tab's slot and every slot; returns the unregister. */
export function registerSlotSessions(): () => void {
  const slots = new Map<number, SignInSession>();
  let tab: SignInSession | undefined;
  return registerAccountSessions({
    tab: () => (tab ??= sessionOf(() => slotAuth(tabSlot()), tabSlot())),
    slot: (slot) => {
      let session = slots.get(slot);
      if (!session) {
        session = sessionOf(() => slotAuth(slot), null);
        slots.set(slot, session);
      }
      return session;
    },
  });
}
