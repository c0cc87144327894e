// Where the open conversation sits on the chats page: the conversation view,
// given what the page knows about the chat and what the view needs of the person.
import { createContext, useMemo, type ComponentType, type ReactNode } from "react";
import { useAuth } from "../app/accounts/index.js";
import { apiRequest, useApiData } from "../app/api/index.js";
import { useProject, useWorkspaceAgents } from "../workspaces/index.js";
import type { ConversationKind } from "./types.js";
import { ConversationView } from "./view/ConversationView.js";

export interface ConversationPaneProps {
  conversationId: string;
  title: string;
  subtitle: string | null;
  placeholder: string;
  kind: ConversationKind;
  project: string;
  scope: string | null;
  mayWork: boolean;
  background: string | null;
  feedbackSpace: string;
  listHref: string;
  actions: ReactNode;
  avatar?: string | null;
  inBotDm?: boolean;
  onTitleClick?: () => void;
}

function ChatsConversation(props: ConversationPaneProps) {
  const { state } = useAuth();
  const { view } = useProject();
  const agents = useWorkspaceAgents();
  const people = useApiData(
    () => apiRequest<{ members?: { user_id: string; name: string }[] }>(`/projects/${encodeURIComponent(props.project)}/people`),
    [props.project],
  );
  const me = useMemo(
    () => (state.status === "signedIn" ? { id: state.me.id, name: state.me.name, avatar_url: state.me.avatar_url ?? null } : null),
    [state],
  );
  const chatAgents = useMemo(() => agents.agents.map(({ agent }) => ({ user_id: agent.user_id, name: agent.name })), [agents.agents]);
  const names = useMemo(() => (people.data?.members ?? []).map((m) => m.name), [people.data]);
  if (!me) return null;
  return (
    <ConversationView
      conversationId={props.conversationId}
      title={props.title}
      subtitle={props.subtitle}
      placeholder={props.placeholder}
      kind={props.kind}
      me={me}
      listHref={props.listHref}
      actions={props.actions}
      onTitleClick={props.onTitleClick}
      feedbackSpace={props.feedbackSpace}
      background={props.background}
      project={props.project}
      scope={props.scope}
      mayWork={props.mayWork}
      readOnly={view.project.read_only === true}
      workspaceBackground={typeof view.chat_background === "string" ? view.chat_background : null}
      agents={chatAgents}
      names={names}
      avatar={props.avatar ?? null}
      inBotDm={props.inBotDm === true}
    />
  );
}

/** The seat lets tests and other screens put something else in the conversation's place. */
export const ConversationPaneSlot = createContext<ComponentType<ConversationPaneProps>>(ChatsConversation);
