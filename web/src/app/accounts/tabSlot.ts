// Which account slot this tab works on, fixed when the page loads.
import { readAccountSlots } from "./accountList.js";
import { markExpectedSwitch } from "./expectSwitch.js";
import { keys, parseSlot, readItem, writeItem } from "./storage.js";

const ACCOUNT_QUERY = "account";

/** Drops the account key from the address (no reload) and answers its value. */
function takeAccountQuery(): string | null {
  const url = new URL(window.location.href);
  if (!url.searchParams.has(ACCOUNT_QUERY)) return null;
  const personId = url.searchParams.get(ACCOUNT_QUERY);
  url.searchParams.delete(ACCOUNT_QUERY);
  history.replaceState(history.state, "", url.pathname + url.search + url.hash);
  return personId;
}

/** Picks the slot from the address, the tab's own record or the last slot used. */
export function chooseTabSlot(): number {
  try {
    const stored = parseSlot(sessionStorage.getItem(keys.slot));
    const personId = takeAccountQuery();
    if (personId !== null) {
      const listed = readAccountSlots().find((entry) => entry.userId !== "" && entry.userId === personId);
      if (listed) {
        if (stored !== listed.slot) markExpectedSwitch();
        sessionStorage.setItem(keys.slot, String(listed.slot));
        return listed.slot;
      }
    }
    if (stored !== null) return stored;
    const last = parseSlot(localStorage.getItem(keys.lastSlot)) ?? 0;
    const slot = readAccountSlots().some((entry) => entry.slot === last) ? last : 0;
    sessionStorage.setItem(keys.slot, String(slot));
    return slot;
  } catch {
    return 0;
  }
}

let chosen: number | null = null;

/** The tab's slot; chosen on first use and never changed for this page. */
export function tabSlot(): number {
  chosen ??= chooseTabSlot();
  return chosen;
}

/** Records the slot the next page load of this tab (and new tabs) will use. */
export function setTabSlot(slot: number): void {
  writeItem("session", keys.slot, String(slot));
  writeItem("local", keys.lastSlot, String(slot));
}

export function storedTabSlot(): number | null {
  return parseSlot(readItem("session", keys.slot));
}
