import { useState } from "react";
import { Link, useLocation } from "react-router";
import { useAuth } from "../app/accounts/index.js";
import { apiPost } from "../app/api/request.js";
import { VisibilityLabel, WorkspaceTile } from "../app/chrome/index.js";
import { RichText } from "../app/markdown/index.js";
import { Button, useToast } from "../app/ui/index.js";
import { BarePage, CallWindowFrame } from "./CallWindowFrame.js";
import { peopleCount } from "./frame.js";
import { failureText, ReportDialog } from "./ReportDialog.js";
import { signInAddress } from "./resolve.js";
import type { WorkspaceView } from "./types.js";
import "./workspaces.css";

export interface PublicWorkspacePageProps {
  view: WorkspaceView;
  reload(): void;
}

function JoinPart({ view, reload }: PublicWorkspacePageProps) {
  const toast = useToast();
  const [asking, setAsking] = useState(false);
  const [reporting, setReporting] = useState(false);

  const ask = async () => {
    setAsking(true);
    try {
      await apiPost(`/projects/${encodeURIComponent(view.project.short_id)}/join-requests`);
      toast("Request sent. You get in once the owner says yes.");
      reload();
    } catch (failure) {
      toast(failureText(failure));
    } finally {
      setAsking(false);
    }
  };

  return (
    <div className="toolbar gap-4">
      {view.pending_request ? (
        <p>You've asked to join. You get in once the owner says yes.</p>
      ) : (
        <Button onClick={() => void ask()} loading={asking}>
          Ask to join
        </Button>
      )}
      <button type="button" className="text-button quiet underline" onClick={() => setReporting(true)}>
        Report this workspace
      </button>
      {reporting ? (
        <ReportDialog project={view.project.id} targetType="project" targetId={view.project.id} onClose={() => setReporting(false)} />
      ) : null}
    </div>
  );
}

/** What a non-member sees of a public workspace. */
export function PublicWorkspacePage({ view, reload }: PublicWorkspacePageProps) {
  const { state } = useAuth();
  const location = useLocation();
  const { project } = view;
  const description = view.description ?? project.description ?? "";
  const signedIn = state.status === "signedIn";

  const body = (
    <article className="public-workspace stack gap-3">
      <WorkspaceTile initials={project.initials ?? project.name.slice(0, 1).toUpperCase()} color={project.color} />
      <h1>{project.name}</h1>
      <VisibilityLabel visibility="public" extra={peopleCount(view.member_count ?? 0)} />
      {description ? <RichText text={description} className="public-description" /> : null}
      <p>
        This workspace is public, so anyone can see it exists. The chat, tasks and board are only for its team. Ask to join and the
        owner decides.
      </p>
      {signedIn ? (
        <JoinPart view={view} reload={reload} />
      ) : (
        <Link className="button button-primary button-md" to={signInAddress(location.pathname)}>
          Sign in to ask to join
        </Link>
      )}
    </article>
  );
  return signedIn ? <CallWindowFrame>{body}</CallWindowFrame> : <BarePage>{body}</BarePage>;
}
