// A call ringing for another signed-in account of this browser.
import { useEffect, useRef } from "react";
import { page } from "../accounts/page.js";
import { clock } from "../api/clock.js";
import { Button, Dialog } from "../ui/index.js";
import type { RealtimeFrame } from "./frames.js";

export interface AccountRing {
  /** Tells rings apart while shown. */
  id: number;
  /** The "call.ringing" frame. */
  event: RealtimeFrame;
  /** When the ring ends (ms). */
  expiresAt: number;
  /** The account's person id. */
  accountId: string;
  /** Its e-mail, else its name. */
  accountName: string;
  caller: string;
  /** The in-app path of the call. */
  path: string;
  slot: number;
  uid: string;
}

/** The ring's path with the account query, which makes the page open that account's slot. */
export function ringAddress(ring: AccountRing): string {
  const url = new URL(ring.path, window.location.origin);
  url.searchParams.set("account", ring.accountId);
  return url.pathname + url.search + url.hash;
}

export interface OtherAccountRingProps {
  ring: AccountRing;
  /** Whether the ring's account is still signed in here. */
  isListed: (ring: AccountRing) => boolean;
  onClose: () => void;
}

export function OtherAccountRing({ ring, isListed, onClose }: OtherAccountRingProps) {
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    const on = clock();
    const handle = on.setTimeout(() => close.current(), Math.max(0, ring.expiresAt - on.now()));
    return () => on.clearTimeout(handle);
  }, [ring.expiresAt]);

  const open = () => {
    const live = ring.expiresAt > clock().now() && isListed(ring);
    onClose();
    if (live) page.load(ringAddress(ring));
  };

  return (
    <Dialog alert
      title="Incoming call on another account"
      onClose={onClose}
      compact
      actions={
        <>
          <Button variant="secondary" onClick={onClose}>
            Dismiss
          </Button>
          <Button onClick={open}>Open account</Button>
        </>
      }
    >
      <p>
        <strong>{ring.caller + " is calling"}</strong>
      </p>
      <p>{"For " + ring.accountName}</p>
      <p>Open this account to answer. Switching accounts leaves any call in this window.</p>
    </Dialog>
  );
}
