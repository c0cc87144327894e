import type { ReactNode } from "react";
import { Navigate } from "react-router";
import { useAuth } from "../accounts/index.js";
import { Spinner } from "../ui/index.js";
import { ConnectionErrorScreen } from "./ConnectionErrorScreen.js";
import "./chrome.css";

export function LoadingScreen() {
  return (
    <div className="chrome-loading centered quiet">
      <Spinner label="Loading" />
    </div>
  );
}

/** Shows its children to the signed-in only. */
export function SignedInGate({ children }: { children?: ReactNode }) {
  const { state } = useAuth();
  switch (state.status) {
    case "loading":
      return <LoadingScreen />;
    case "signedOut":
      return <Navigate to="/signin" replace />;
    case "error":
      return <ConnectionErrorScreen />;
    case "signedIn":
      return <>{children}</>;
  }
}
