// "/invite/:token": someone opened an invite link. The signed-out go through
// sign-in first and come back here.
import { useState } from "react";
import { Link, useNavigate, useParams } from "react-router";
import { useAuth } from "../accounts/index.js";
import { ApiError, apiPost, apiRequest, useApiData } from "../api/index.js";
import { WorkspaceTile } from "../chrome/WorkspaceTile.js";
import { workspacePath } from "../chrome/workspaceRef.js";
import { type ProjectSummary, useProjectList } from "../workspaces/index.js";
import { Button, Logo, Spinner } from "../ui/index.js";
import { ACCEPT_FAILED, ACCEPT_GONE, ALREADY_MEMBER_NOTE, ASK_AGAIN, CANNOT_USE, type InviteProblem, problemTexts } from "./texts.js";
import "../signin/signin.css";

export interface InviteCard {
  project_name: string;
  project_initials?: string;
  project_color?: string;
  invited_by_name?: string;
}

export interface InviteAnswer {
  invite?: InviteCard | null;
  project?: ProjectSummary | null;
  problem?: InviteProblem | null;
}

function isProject(value: unknown): value is ProjectSummary {
  const p = value as ProjectSummary | null | undefined;
  return typeof p?.short_id === "string" && typeof p.name === "string";
}

function CannotUse({ text }: { text: string }) {
  return (
    <main className="signin stack gap-4 invite">
      <Logo />
      <h1>{CANNOT_USE}</h1>
      <p>{text}</p>
      <Link to="/">Go to Vorpin</Link>
    </main>
  );
}

export function InviteAcceptPage() {
  const { token = "" } = useParams();
  const { state } = useAuth();
  if (state.status === "loading") {
    return (
      <main className="signin stack gap-4 invite">
        <Spinner />
      </main>
    );
  }
  // Who reads it matters: a member is told so instead of using the link up.
  const reader = state.status === "signedIn" ? state.uid : "";
  return <Invite key={reader} token={token} signedIn={state.status === "signedIn"} />;
}

function Invite({ token, signedIn }: { token: string; signedIn: boolean }) {
  const navigate = useNavigate();
  const { refresh } = useProjectList();
  const { data, error, loading } = useApiData(() => apiRequest<InviteAnswer>("/invites/" + encodeURIComponent(token)), [token]);
  const [joining, setJoining] = useState(false);
  const [joinError, setJoinError] = useState<string | null>(null);

  if (loading && !data) {
    return (
      <main className="signin stack gap-4 invite">
        <Spinner />
      </main>
    );
  }
  const invite = data?.invite;
  const problem = data?.problem ?? null;
  const name = invite?.project_name ?? "";

  if (problem === "already_member" && invite) {
    const project = isProject(data?.project) ? data.project : null;
    return (
      <main className="signin stack gap-4 invite">
        <WorkspaceTile initials={invite.project_initials ?? "?"} color={invite.project_color} />
        <h1>{"You are already on " + name}</h1>
        <p>{ALREADY_MEMBER_NOTE}</p>
        <Link to={project ? workspacePath(project) : "/"}>{"Open " + name}</Link>
      </main>
    );
  }
  if (error || !invite || problem !== null) {
    const text = problem && problem !== "already_member" ? problemTexts[problem] : (error?.message ?? ASK_AGAIN);
    return <CannotUse text={text || ASK_AGAIN} />;
  }

  const join = async () => {
    setJoining(true);
    setJoinError(null);
    try {
      const answer = await apiPost<{ project?: unknown }>("/invites/" + encodeURIComponent(token) + "/accept");
      refresh();
      navigate(isProject(answer?.project) ? workspacePath(answer.project) : "/", { replace: true });
    } catch (failure) {
      setJoinError(failure instanceof ApiError && failure.status === 404 ? ACCEPT_GONE : ACCEPT_FAILED);
      setJoining(false);
    }
  };

  return (
    <main className="signin stack gap-4 invite">
      <WorkspaceTile initials={invite.project_initials ?? "?"} color={invite.project_color} />
      <h1>{name}</h1>
      {invite.invited_by_name ? <p>{invite.invited_by_name + " invited you"}</p> : null}
      <p>{"Join " + name + " to chat, plan and work with the team."}</p>
      {joinError ? (
        <p className="text-vor" role="alert">
          {joinError}
        </p>
      ) : null}
      {signedIn ? (
        <Button size="lg" loading={joining} onClick={() => void join()}>
          {"Join " + name}
        </Button>
      ) : (
        <Link to={"/signin?next=" + encodeURIComponent("/invite/" + token)}>Sign in to join</Link>
      )}
      {/* Opened from a link (in the desktop app, with no address bar), joining must not be the only way on. */}
      <p className="quiet text-14">
        <Link to="/">Go to Vorpin</Link>
      </p>
    </main>
  );
}
