import type { ReactNode } from "react";
import { Navigate } from "react-router";
import { sessionKey, useAuth } from "../accounts/index.js";
import { isDesktopShell } from "../desktop/index.js";
import { isPublicSiteHost } from "../publicSite/index.js";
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

export interface HomeRouteProps {
  /** The signed-in home (the workspaces list), shown in the frame. */
  home?: ReactNode;
  /** The marketing home, for visitors in a browser; without it they go to sign in. */
  marketing?: ReactNode;
  onPublicHost?: boolean;
}

/**
 * "/": in the shell the signed-in home, or sign-in. In a browser the marketing home
 * on the public site, for the signed out, and while loading for a browser that has
 * never held a session; else the signed-in home.
 */
export function HomeRoute({ home, marketing, onPublicHost = isPublicSiteHost }: HomeRouteProps) {
  const { state } = useAuth();
  if (isDesktopShell) return state.status === "signedOut" ? <Navigate to="/signin" replace /> : <SignedInHome home={home} />;
  const visitor = onPublicHost || state.status === "signedOut" || (state.status === "loading" && !hasHeldSession());
  if (!visitor) return <SignedInHome home={home} />;
  return marketing === undefined ? <Navigate to="/signin" replace /> : <>{marketing}</>;
}

