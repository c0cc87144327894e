import type { ReactNode } from "react";
import { Navigate, useLocation, useParams } from "react-router";
import { useAuth } from "../app/accounts/index.js";
import { apiRequest } from "../app/api/request.js";
import { useApiData } from "../app/api/useApiData.js";
import { useProjectList } from "../app/workspaces/index.js";
import { Spinner } from "../app/ui/index.js";
import { CallWindowFrame } from "./CallWindowFrame.js";
import { GateError } from "./GateError.js";
import { PublicWorkspacePage } from "./PublicWorkspacePage.js";
import { addressScope, answerMatches, listedWorkspace, pathSection, scopeSuffix, signInAddress, spaceOnlyRedirect } from "./resolve.js";
import type { WorkspaceView } from "./types.js";
import { WorkspaceLayout } from "./WorkspaceLayout.js";
import "./workspaces.css";

export function LoadingFrame() {
  return (
    <CallWindowFrame>
      <div className="workspace-loading flex justify-center quiet">
        <Spinner label="Loading" />
      </div>
    </CallWindowFrame>
  );
}

/** Decides what /p/:ref shows: the frame, the public page, a redirect or an error. */
export function WorkspaceGate({ children }: { children?: ReactNode }) {
  const { ref = "" } = useParams();
  const location = useLocation();
  const { state } = useAuth();
  const { projects } = useProjectList();
  const section = pathSection(location.pathname);
  const scope = addressScope(new URLSearchParams(location.search).get("scope"));
  const listed = listedWorkspace(projects, ref);
  const suffix = scopeSuffix(listed, scope, section);
  const personId = state.status === "signedIn" ? state.me.id : null;

  const { data, error, loading, reload } = useApiData(
    () => apiRequest<WorkspaceView>(`/projects/${encodeURIComponent(ref)}${suffix}`),
    [ref, suffix, state.status, personId],
  );

  const redirect = spaceOnlyRedirect(listed, ref, section, suffix);
  if (redirect) return <Navigate to={redirect} replace />;

  const view = answerMatches(data, ref) ? data : undefined;
  if (loading && !view) return <LoadingFrame />;
  if (error && (error.status === 404 || error.status === 401) && state.status !== "signedIn") {
    return <Navigate to={signInAddress(location.pathname + location.search)} replace />;
  }
  if (error || !view) return <GateError error={error} retry={reload} />;
  if (!view.role) return <PublicWorkspacePage view={view} reload={reload} />;
  return (
    <WorkspaceLayout key={view.project.id} view={view} reload={reload}>
      {children}
    </WorkspaceLayout>
  );
}
