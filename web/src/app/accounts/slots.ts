// Adding, switching and signing out the accounts of this browser.
import type { User } from "firebase/auth";
import { fetchAsAccount, postAsAccount } from "../api/direct.js";
import { flash } from "../ui/toast.js";
import { type AccountEntry, dropAccountSlot, firstName, readAccountSlots } from "./accountList.js";
import { clearAccountCaches } from "./cacheHooks.js";
import { markExpectedSwitch } from "./expectSwitch.js";
import { settledUid, slotAuth } from "./instances.js";
import { page } from "./page.js";
import { writeSessionKey } from "./sessionGuard.js";
import { keys, parseSlot, readItem, removeItem, SLOT_COUNT, writeItem } from "./storage.js";
import { setTabSlot, tabSlot } from "./tabSlot.js";

export const SIGN_OUT_WAIT_MS = 4_000;
export const SLOTS_FULL_MESSAGE = "You can be signed in to up to 5 accounts here. Sign out of one first.";

/** The first slot used neither by a listed account nor by this tab. */
export function freeSlot(): number | null {
  const used = new Set(readAccountSlots().map((entry) => entry.slot));
  used.add(tabSlot());
  for (let slot = 0; slot < SLOT_COUNT; slot++) if (!used.has(slot)) return slot;
  return null;
}

/** Reserves a free slot for "Add another account"; false when all are used. */
export function beginAddAccount(): boolean {
  const slot = freeSlot();
  if (slot === null) return false;
  writeItem("session", keys.adding, String(slot));
  return true;
}

export function reservedSlot(): number | null {
  return parseSlot(readItem("session", keys.adding));
}

export function clearReservation(): void {
  removeItem("session", keys.adding);
}

export function openAccountSlot(slot: number, path = "/"): void {
  markExpectedSwitch();
  setTabSlot(slot);
  page.load(path);
}

/** Whether the slot's instance still holds the listed user. */
async function holds(entry: AccountEntry): Promise<boolean> {
  try {
    return (await settledUid(entry.slot)) === entry.uid;
  } catch {
    return false;
  }
}

/** The listed accounts of other slots that are still signed in; stale entries are dropped. */
export async function otherSignedInAccounts(): Promise<AccountEntry[]> {
  const others = readAccountSlots().filter((entry) => entry.slot !== tabSlot());
  const live = await Promise.all(others.map(holds));
  others.forEach((entry, i) => {
    if (!live[i]) dropAccountSlot(entry.slot);
  });
  return others.filter((_, i) => live[i]);
}

export type FinishMode = "say" | "switch";

/**
 * Ends "Add another account" after `user` signed in on `slot`. A user already
 * signed in on another slot is not kept twice: in mode "say" that account is
 * answered for the page to show, in mode "switch" the tab moves to it.
 * Answers null when the tab moves on.
 */
export async function finishAddAccount(slot: number, user: User, next: string, mode: FinishMode): Promise<AccountEntry | null> {
  let duplicate: AccountEntry | undefined;
  for (const entry of readAccountSlots()) {
    if (entry.slot === slot || entry.uid !== user.uid) continue;
    if (!(await holds(entry))) dropAccountSlot(entry.slot);
    else duplicate ??= entry;
  }
  if (duplicate) {
    await slotAuth(slot).signOut().catch(() => {});
    if (mode === "say") return duplicate;
    clearReservation();
    flash(duplicate.name + " was already signed in here, so this tab is on that account now.");
    openAccountSlot(duplicate.slot, next);
    return null;
  }
  clearReservation();
  writeSessionKey(slot, user.uid);
  openAccountSlot(slot, next);
  return null;
}

async function pushEndpoint(): Promise<string | null> {
  if (!("serviceWorker" in navigator)) return null;
  const registration = await navigator.serviceWorker.getRegistration();
  const subscription = registration ? await registration.pushManager.getSubscription() : null;
  return subscription?.endpoint ?? null;
}

/** Waits for `work`, at most `ms`; its failures are its own business. */
async function atMost(work: Promise<unknown>, ms: number): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const cap = new Promise<void>((resolve) => (timer = setTimeout(resolve, ms)));
  try {
    await Promise.race([work.catch(() => {}), cap]);
  } finally {
    clearTimeout(timer);
  }
}

/**
 * Signs one slot out: clears what the account keeps on this device (cached
 * chats, unsent messages), tells the service (as that account, for at most four
 * seconds, since a hung service must not keep anyone signed in), then clears
 * the slot locally.
 */
export async function signOutSlot(slot: number, isShell = false): Promise<void> {
  markExpectedSwitch();
  const auth = slotAuth(slot);
  const uid = await settledUid(slot).catch(() => null);
  if (uid) {
    const entry = readAccountSlots().find((e) => e.slot === slot && e.uid === uid);
    await clearAccountCaches({ slot, uid, userId: entry?.userId || null });
    const tellService = (async () => {
      const endpoint = isShell ? null : await pushEndpoint().catch(() => null);
      if (endpoint) await postAsAccount(slot, "/push/unsubscribe", { endpoint }, uid);
      await postAsAccount(slot, "/me/sign-out", undefined, uid);
    })();
    await atMost(tellService, SIGN_OUT_WAIT_MS);
    await auth.signOut().catch(() => {});
    // A background sync begun while the service was being told was still
    // signed in and may have written again; without a token none can now.
    await clearAccountCaches({ slot, uid, userId: entry?.userId || null });
  } else {
    await auth.signOut().catch(() => {});
  }
  writeSessionKey(slot, null);
  dropAccountSlot(slot);
}

/** Signs out the tab's slot and every listed one, then starts over on slot 0. */
export async function signOutAllAccounts(isShell = false): Promise<void> {
  const slots = [tabSlot(), ...readAccountSlots().map((entry) => entry.slot)];
  for (const slot of new Set(slots)) await signOutSlot(slot, isShell);
  openAccountSlot(0, "/");
}

interface ProjectBadges {
  projects?: { unread_count?: unknown }[];
}

/** The unread total of another slot's account, or null when it could not be read. */
export async function accountUnreadTotal(slot: number): Promise<number | null> {
  const answer = await fetchAsAccount<ProjectBadges>(slot, "/projects");
  if (!answer || !Array.isArray(answer.projects)) return null;
  return answer.projects.reduce((sum, project) => {
    const count = project.unread_count;
    return sum + (typeof count === "number" && count > 0 ? count : 0);
  }, 0);
}

export { firstName };
