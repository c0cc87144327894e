import type { ReactNode } from "react";
import { useAuth } from "../app/accounts/index.js";
import { ConnectionErrorScreen } from "../app/chrome/index.js";
import { Spinner } from "../app/ui/index.js";
import { WorkspaceGate } from "./WorkspaceGate.js";
import "./workspaces.css";

/**
 * The element of /p/:ref. It needs no sign-in: public workspaces show to
 * visitors. Without children the section routes render in its outlet.
 */
export function WorkspaceRoute({ children }: { children?: ReactNode }) {
  const { state } = useAuth();
  if (state.status === "loading") {
    return (
      <div className="workspace-loading flex justify-center quiet is-centred">
        <Spinner label="Loading" />
      </div>
    );
  }
  if (state.status === "error") return <ConnectionErrorScreen />;
  return <WorkspaceGate>{children}</WorkspaceGate>;
}
