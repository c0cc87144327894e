// The meeting chat beside the call.
import { useAuth } from "../../../app/accounts/index.js";
import { ConversationView } from "../../../chat/index.js";

export function ChatPanel({ conversationId, project, title }: { conversationId: string; project: string; title: string }) {
  const { state } = useAuth();
  if (state.status !== "signedIn") return null;
  const me = { id: state.me.id, name: state.me.name, avatar_url: state.me.avatar_url ?? null };
  return (
    <div className="call-chat stack grow clip min-h-0 rounded-sm">
      <ConversationView conversationId={conversationId} title={title} subtitle="Meeting chat" placeholder="Message the meeting"
        kind="group" me={me} embedded project={project} mayWork />
    </div>
  );
}
