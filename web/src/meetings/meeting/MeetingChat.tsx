import { useMemo } from "react";
import { useAuth } from "../../app/accounts/index.js";
import { ConversationView } from "../../chat/index.js";

export interface MeetingChatProps {
  conversationId: string;
  title: string;
  project: string;
  scope: string | null;
  mayWork: boolean;
  readOnly: boolean;
}

/** The meeting's own chat, embedded in its page. */
export function MeetingChat({ conversationId, title, project, scope, mayWork, readOnly }: MeetingChatProps) {
  const { state } = useAuth();
  const me = useMemo(
    () => (state.status === "signedIn" ? { id: state.me.id, name: state.me.name, avatar_url: state.me.avatar_url ?? null } : null),
    [state],
  );
  if (!me) return null;
  return (
    <section className="panel meeting-card meeting-chat" aria-label="Meeting chat">
      <h2>Meeting chat</h2>
      <div className="meeting-chat-view stack clip min-h-0 rounded-lg">
        <ConversationView
          conversationId={conversationId}
          title={title}
          subtitle="Meeting chat"
          placeholder="Message the meeting"
          kind="group"
          me={me}
          embedded
          project={project}
          scope={scope}
          mayWork={mayWork}
          readOnly={readOnly}
        />
      </div>
    </section>
  );
}
