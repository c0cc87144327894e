// What the provider does with the events of the other signed-in accounts:
// activity for the account menu, rings of their calls and their desktop alerts.
import { useCallback, useEffect, useRef, useState } from "react";
import type { AccountEntry } from "../accounts/accountList.js";
import { ACCOUNT_ACTIVITY_EVENT } from "../accounts/useOtherAccounts.js";
import { postAsAccount } from "../api/direct.js";
import { raiseWindow } from "../desktop/operations.js";
import { isDesktopShell, isMainWindow } from "../desktop/shell.js";
import { showDesktopAlert } from "../desktop/showDesktopAlert.js";
import { otherAccountAlert } from "./alerts.js";
import { callAttemptFilter, sameCallAttempt } from "./callAttempts.js";
import type { RealtimeFrame } from "./frames.js";
import type { AccountRing } from "./OtherAccountRing.js";
import { OtherAccountSockets, otherListedAccounts, type OtherAccountSocketsOptions } from "./otherAccounts.js";

/** The events after which the account menu counts again. */
export const ACTIVITY_TYPES: ReadonlySet<string> = new Set([
  "connected",
  "notification.created",
  "message.created",
  "message.deleted",
  "read.updated",
  "task.changed",
  "space.changed",
  "call.ringing",
  "call.stop",
]);

export type OtherSocketsSetup = Omit<OtherAccountSocketsOptions, "onFrame" | "onListed">;

const sameAccount = (ring: AccountRing, account: AccountEntry) => ring.slot === account.slot && ring.uid === account.uid;

let nextRing = 1;

function ringOf(account: AccountEntry, frame: RealtimeFrame, expiresAt: number): AccountRing {
  const caller = frame.caller as { name?: unknown } | null | undefined;
  return {
    id: nextRing++,
    event: frame,
    expiresAt,
    accountId: account.userId,
    accountName: account.email || account.name,
    caller: typeof caller?.name === "string" && caller.name !== "" ? caller.name : "Someone",
    path: frame.url as string,
    slot: account.slot,
    uid: account.uid,
  };
}

export interface OtherAccountsRealtime {
  rings: AccountRing[];
  dismiss(ring: AccountRing): void;
  isListed(ring: AccountRing): boolean;
}

/** Runs the other accounts' sockets while `tabUid` is signed in. */
export function useOtherAccountsRealtime(tabUid: string, setup: OtherSocketsSetup = {}): OtherAccountsRealtime {
  const [rings, setRings] = useState<AccountRing[]>([]);
  const options = useRef(setup);
  options.current = setup;

  useEffect(() => {
    const filter = callAttemptFilter();
    const inMainWindow = isDesktopShell && isMainWindow();

    const onFrame = (account: AccountEntry, frame: RealtimeFrame) => {
      if (ACTIVITY_TYPES.has(frame.type)) {
        window.dispatchEvent(new CustomEvent(ACCOUNT_ACTIVITY_EVENT, { detail: { slot: account.slot } }));
      }
      if (frame.type === "call.stop") {
        filter.stop(frame);
        setRings((shown) => shown.filter((ring) => !(sameAccount(ring, account) && sameCallAttempt(ring.event, frame))));
      } else if (
        frame.type === "call.ringing" &&
        typeof frame.url === "string" &&
        frame.url.startsWith("/p/") &&
        typeof frame.meeting_id === "string"
      ) {
        const until = filter.accept(frame);
        if (until === null) return;
        setRings((shown) => [...shown, ringOf(account, frame, until)]);
        if (inMainWindow) void raiseWindow();
        if (typeof frame.attempt_id === "string") {
          const path = "/meetings/" + encodeURIComponent(frame.meeting_id) + "/ring";
          void postAsAccount(account.slot, path, { state: "ringing", attempt_id: frame.attempt_id }, account.uid);
        }
      } else if (frame.type === "notification.created" && inMainWindow) {
        const plan = otherAccountAlert(account, frame, window.location.origin);
        if (plan) void showDesktopAlert(plan.title, plan.body, plan.path, { accountId: account.userId, sound: plan.sound });
      }
    };

    const sockets = new OtherAccountSockets({
      ...options.current,
      onFrame,
      onListed: (listed) =>
        setRings((shown) => {
          const kept = shown.filter((ring) => listed.some((account) => sameAccount(ring, account)));
          return kept.length === shown.length ? shown : kept;
        }),
    });
    sockets.start();
    return () => {
      sockets.stop();
      setRings([]);
    };
  }, [tabUid]);

  const dismiss = useCallback((ring: AccountRing) => setRings((shown) => shown.filter((r) => r !== ring)), []);
  const isListed = useCallback(
    (ring: AccountRing) => (options.current.list ?? otherListedAccounts)().some((account) => sameAccount(ring, account)),
    [],
  );
  return { rings, dismiss, isListed };
}
