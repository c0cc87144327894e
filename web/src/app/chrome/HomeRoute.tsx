import type { ReactNode } from "react";
import { Navigate } from "react-router";
import { sessionKey, useAuth } from "../accounts/index.js";
import { isDesktopShell } from "../desktop/index.js";
import { AppFrame } from "./AppFrame.js";
import { SignedInGate } from "./SignedInGate.js";

/** Whether this browser has ever held a session: a slot's session key or a stored sign-in user. */
export function hasHeldSession(): boolean {
  try {
    if (localStorage.getItem(sessionKey(0)) !== null) return true;
    for (let i = 0; i < localStorage.length; i++) {
      if (localStorage.key(i)?.startsWith("firebase:authUser:")) return true;
    }
  } catch {
    // Unreadable storage: as if never signed in.
  }
  return false;
}

function SignedInHome({ home }: { home?: ReactNode }) {
  return (
    <SignedInGate>
      <AppFrame>{home}</AppFrame>
    </SignedInGate>
  );
}

/**
 * "/": the signed-in home (the workspaces list the wiring gives) in the frame.
 * Where the browser would show the marketing home, which is not part of the
 * client yet, the visitor goes to sign in instead.
 */
export function HomeRoute({ home }: { home?: ReactNode }) {
  const { state } = useAuth();
  if (isDesktopShell) return state.status === "signedOut" ? <Navigate to="/signin" replace /> : <SignedInHome home={home} />;
  const marketing = state.status === "signedOut" || (state.status === "loading" && !hasHeldSession());
  return marketing ? <Navigate to="/signin" replace /> : <SignedInHome home={home} />;
}

