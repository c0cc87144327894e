// Plugs the slots' sign-in instances into the API client.
import type { Auth } from "firebase/auth";
import { registerAccountSessions, type SignInSession } from "../api/account.js";
import { readAccountSlots } from "./accountList.js";
import { clearAccountCaches } from "./cacheHooks.js";
import { slotAuth } from "./instances.js";
import { guardedToken } from "./sessionGuard.js";
import { tabSlot } from "./tabSlot.js";

function sessionOf(auth: () => Auth, guardSlot: number | null, slotOf: () => number): SignInSession {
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
    // A refused session (the service said signed out) ends here: what the
    // account left on the device goes first, as at a sign-out from the menu.
    signOut: async () => {
      const user = uid();
      if (!user) return auth().signOut();
      const slot = slotOf();
      const entry = readAccountSlots().find((e) => e.slot === slot);
      const account = { slot, uid: user, userId: entry?.userId || null };
      await clearAccountCaches(account);
      await auth().signOut();
      // Again once no token is left: a sync that began between the two is void.
      await clearAccountCaches(account);
    },
  };
}

/** Registers the tab's slot and every slot; returns the unregister. */
export function registerSlotSessions(): () => void {
  const slots = new Map<number, SignInSession>();
  let tab: SignInSession | undefined;
  return registerAccountSessions({
    tab: () => (tab ??= sessionOf(() => slotAuth(tabSlot()), tabSlot(), tabSlot)),
    slot: (slot) => {
      let session = slots.get(slot);
      if (!session) {
        session = sessionOf(() => slotAuth(slot), null, () => slot);
        slots.set(slot, session);
      }
      return session;
    },
  });
}
