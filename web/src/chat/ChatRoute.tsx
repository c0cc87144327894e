// The workspace's "chat" and "chat/:cid" screens: the conversation view of the
// chosen chat, or the default chat (the Space's, else the team's) when none is named.
import { useEffect, useMemo, useState } from "react";
import { Navigate, useParams, useSearchParams } from "react-router";
import { useAuth } from "../app/accounts/index.js";
import { ApiError, apiRequest, useApiData } from "../app/api/index.js";
import { Spinner } from "../app/ui/Spinner.js";
import { canWork, useProject, useWorkspaceAgents } from "../workspaces/index.js";
import { chatTitle } from "./message/index.js";
import type { Conversation } from "./types.js";
import { ConversationView } from "./view/ConversationView.js";

function DefaultChat({ project, scope }: { project: string; scope: string | null }) {
  const [params] = useSearchParams();
  const [to, setTo] = useState<string | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    const query = scope ? `&scope=${encodeURIComponent(scope)}` : "";
    apiRequest<{ conversations?: Conversation[] }>(`/projects/${encodeURIComponent(project)}/conversations?section=chats${query}`).then(
      (answer) => {
        if (!live) return;
        const list = answer.conversations ?? [];
        const space = scope && scope !== "all" && scope !== "main" ? list.find((c) => c.kind === "space" && c.sub_project_id === scope) : null;
        const chosen = space ?? list.find((c) => c.kind === "project") ?? list[0];
        if (chosen) setTo(chosen.id);
        else setFailed("No chats yet.");
      },
      (e: unknown) => live && setFailed(e instanceof ApiError ? e.message : "Could not refresh chats."),
    );
    return () => {
      live = false;
    };
  }, [project, scope]);
  if (to) return <Navigate to={`${to}${params.size ? `?${params}` : ""}`} replace />;
  return <div className="chat-route-state">{failed ?? <Spinner />}</div>;
}

export function ChatRoute() {
  const { cid } = useParams();
  const [params] = useSearchParams();
  const { view } = useProject();
  const { state } = useAuth();
  const agents = useWorkspaceAgents();
  const project = view.project.short_id;
  const scope = params.get("scope");
  const detail = useApiData(
    () => (cid ? apiRequest<{ conversation: Conversation }>(`/conversations/${encodeURIComponent(cid)}`) : Promise.resolve(null)),
    [cid],
  );
  const people = useApiData(() => apiRequest<{ members?: { user_id: string; name: string }[] }>(`/projects/${encodeURIComponent(project)}/people`), [project]);
  const me = useMemo(
    () => (state.status === "signedIn" ? { id: state.me.id, name: state.me.name, avatar_url: state.me.avatar_url ?? null } : null),
    [state],
  );
  const chatAgents = useMemo(
    () => agents.agents.map(({ agent }) => ({ user_id: agent.user_id, name: agent.name })),
    [agents.agents],
  );
  const names = useMemo(() => (people.data?.members ?? []).map((m) => m.name), [people.data]);
  if (!cid) return <DefaultChat project={project} scope={scope} />;
  if (!me) return null;
  const conversation = detail.data?.conversation ?? null;
  if (detail.error && !conversation) return <div className="chat-route-state" role="alert">That chat isn't available.</div>;
  if (!conversation) return <div className="chat-route-state"><Spinner /></div>;
  const title = chatTitle(conversation);
  const background = typeof view.chat_background === "string" ? view.chat_background : null;
  return (
    <ConversationView
      key={cid}
      conversationId={cid}
      title={title}
      placeholder={conversation.kind === "project" ? "Message the team" : `Message ${title}`}
      kind={conversation.kind}
      me={me}
      project={project}
      scope={scope}
      mayWork={canWork(view.role)}
      readOnly={view.project.read_only === true}
      workspaceBackground={background}
      background={typeof conversation.chat_background === "string" ? conversation.chat_background : null}
      agents={chatAgents}
      names={names}
      avatar={conversation.kind === "direct" ? conversation.other_avatar ?? null : null}
      inBotDm={conversation.kind === "direct" && conversation.other_kind === "agent"}
    />
  );
}
