// The other signed-in accounts of this browser with their unread totals.
import { useEffect, useState } from "react";
import type { AccountEntry } from "./accountList.js";
import { accountUnreadTotal, otherSignedInAccounts } from "./slots.js";

export const OTHER_ACCOUNT_COUNT_EVENT = "vorpin.otherAccountCount";
export const ACCOUNT_ACTIVITY_EVENT = "vorpin.accountActivity";
const REFRESH_MS = 30_000;

export interface OtherAccount extends AccountEntry {
  unread: number;
}

/** "99+" above 99. */
export function unreadLabel(count: number): string {
  return count > 99 ? "99+" : String(count);
}

export function useOtherAccounts(): OtherAccount[] {
  const [accounts, setAccounts] = useState<OtherAccount[]>([]);

  useEffect(() => {
    let alive = true;
    // A failed total keeps the last one known.
    const known = new Map<string, number>();
    let serial = 0;
    const refresh = async () => {
      const mine = ++serial;
      const others = await otherSignedInAccounts();
      const totals = await Promise.all(others.map((entry) => accountUnreadTotal(entry.slot)));
      if (!alive || mine !== serial) return;
      const next = others.map((entry, i) => {
        const key = entry.slot + ":" + entry.uid;
        const total = totals[i];
        if (typeof total === "number") known.set(key, total);
        return { ...entry, unread: known.get(key) ?? 0 };
      });
      setAccounts(next);
      const sum = next.reduce((n, account) => n + account.unread, 0);
      window.dispatchEvent(new CustomEvent(OTHER_ACCOUNT_COUNT_EVENT, { detail: sum }));
    };
    const onEvent = () => void refresh();
    void refresh();
    const timer = setInterval(onEvent, REFRESH_MS);
    window.addEventListener("focus", onEvent);
    window.addEventListener(ACCOUNT_ACTIVITY_EVENT, onEvent);
    return () => {
      alive = false;
      clearInterval(timer);
      window.removeEventListener("focus", onEvent);
      window.removeEventListener(ACCOUNT_ACTIVITY_EVENT, onEvent);
    };
  }, []);

  return accounts;
}
