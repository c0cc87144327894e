// Test page of one real conversation with its messages on screen (the "c"
// query; "p" is the workspace): bubbles, menus, dialogs, polls, pins and the
// media viewer, over useConversation against the stand-in.
import { signInWithEmailAndPassword } from "firebase/auth";
import { useEffect, useMemo, useReducer, useState } from "react";
import { createRoot } from "react-dom/client";
import { AuthProvider, markExpectedSwitch, tabAuth, useAuth } from "../src/app/accounts/index.js";
import { setClock, systemClock } from "../src/app/api/clock.js";
import { RealtimeProvider } from "../src/app/realtime/index.js";
import { ToastProvider, useToast } from "../src/app/ui/toast.js";
import { useConversation, type ConversationValue } from "../src/chat/conversation/index.js";
import {
  DeleteMessageDialog, ForwardDialog, MediaViewer, MessageBubble, MessageSurfaceContext, PinnedMessagesBar, startsGroup, type MessageSurface,
} from "../src/chat/message/index.js";
import { PollComposer, pollFile, type PollState } from "../src/chat/polls/index.js";
import type { Message } from "../src/chat/types.js";
import "../src/styles/tokens.css";

let current: ConversationValue | null = null;
let meId: string | null = null;
let rerender: () => void = () => {};
const drafts: { title: string; notes: string }[] = [];

const harness = {
  async signIn(email: string, password: string) {
    markExpectedSwitch();
    await signInWithEmailAndPassword(tabAuth(), email, password);
  },
  me: () => meId,
  state: () => (current ? { state: current.state, settled: current.initialPageSettled } : null),
  messages: () => current?.messages.map((m) => ({ id: m.id, body: m.body, seq: m.seq, status: m.status ?? null, attachments: m.attachments })) ?? [],
  send: async (body: string) => (await current!.send(body)).id,
  /** Fixes the page's clock at `ms` (null goes back to the system clock) and draws again. */
  setNow(ms: number | null) {
    setClock(ms === null ? systemClock : { ...systemClock, now: () => ms });
    rerender();
  },
  drafts: () => drafts,
  exportFile: async (poll: PollState, kind: "png" | "pdf") => {
    try {
      const { blob, name } = await pollFile(poll, kind);
      return { name, bytes: blob.size };
    } catch (e) {
      return { error: (e as Error).message };
    }
  },
};
Object.assign(window, { messagesHarness: harness });

function Conversation({ cid, project }: { cid: string; project: string }) {
  const { state } = useAuth();
  const signedIn = state.status === "signedIn" ? state.me : null;
  const me = useMemo(
    () => (signedIn ? { id: signedIn.id, name: signedIn.name, avatar_url: signedIn.avatar_url ?? null } : null),
    [signedIn?.id, signedIn?.name, signedIn?.avatar_url],
  );
  const conversation = useConversation(cid, me);
  current = conversation;
  meId = me?.id ?? null;
  const toast = useToast();
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  rerender = redraw;
  const [editing, setEditing] = useState<string | null>(null);
  const [forwarding, setForwarding] = useState<string[] | null>(null);
  const [deleting, setDeleting] = useState<Message | null>(null);
  const [media, setMedia] = useState<number | null>(null);
  const [polling, setPolling] = useState(false);
  const surface = useMemo<MessageSurface>(() => ({
    mayWork: true, names: ["Mina Sol", "Olivia Hart", "Adam Reyes"], agentNames: [], taskBase: `/p/${project}`, viewers: {},
    makeTask: (draft) => drafts.push(draft),
  }), [project]);
  const items = conversation.messages.flatMap((m) => (m.deleted_at ? [] : m.attachments.filter((a) => (a.kind === "photo" || a.kind === "video") && a.url)));
  useEffect(() => {
    document.body.dataset.state = conversation.state;
  }, [conversation.state]);
  if (!me) return <p id="status">{state.status}</p>;
  return (
    <MessageSurfaceContext.Provider value={surface}>
      <div className="test-chat">
        <header className="test-chat-head">
          <strong>Conversation</strong>
          <button type="button" onClick={() => setPolling(true)}>Create a poll</button>
        </header>
        <PinnedMessagesBar project={project} conversationId={cid} chatHref={`?c=${cid}&p=${project}`} />
        <div className="test-chat-list" id="messages">
          {conversation.messages.map((m, i) => (
            <MessageBubble
              key={m.id}
              m={m}
              own={m.author_id === me.id}
              lead={startsGroup(m, conversation.messages[i - 1] ?? null)}
              showNames
              meId={me.id}
              editing={editing === m.id}
              onReact={(id, emoji) => void conversation.react(id, emoji)}
              onReply={() => undefined}
              onForward={(message) => setForwarding([message.id])}
              onStartEdit={(message) => setEditing(message.id)}
              onCancelEdit={() => setEditing(null)}
              onSaveEdit={async (id, body) => {
                await conversation.edit(id, body);
                setEditing(null);
              }}
              onDelete={setDeleting}
              onRetry={(id) => void conversation.retry(id)}
              onJump={() => undefined}
              onOpenMedia={(id) => setMedia(Math.max(0, items.findIndex((a) => a.id === id)))}
            />
          ))}
        </div>
      </div>
      {forwarding ? (
        <ForwardDialog conversationId={cid} messageIds={forwarding} onClose={() => setForwarding(null)} onDone={(title) => {
          setForwarding(null);
          toast(`Forwarded to ${title}.`);
        }} />
      ) : null}
      {deleting ? <DeleteMessageDialog message={deleting} onConfirm={() => conversation.remove(deleting.id)} onClose={() => setDeleting(null)} /> : null}
      {media !== null && items.length > 0 ? <MediaViewer items={items} index={Math.min(media, items.length - 1)} onIndex={setMedia} onClose={() => setMedia(null)} /> : null}
      {polling ? <PollComposer conversation={cid} onClose={() => setPolling(false)} /> : null}
    </MessageSurfaceContext.Provider>
  );
}

function Page() {
  const query = new URLSearchParams(location.search);
  const { state } = useAuth();
  return (
    <>
      <p id="status" hidden>{state.status === "signedIn" ? "signedIn " + state.me.email : state.status}</p>
      <Conversation cid={query.get("c") ?? ""} project={query.get("p") ?? "5eed0a01"} />
    </>
  );
}

const style = document.createElement("style");
style.textContent = `
  body { margin: 0; font-family: var(--font-ui); background: #fff3cc; color: var(--color-ink); }
  .test-chat { display: flex; flex-direction: column; height: 100vh; }
  .test-chat-head { display: flex; justify-content: space-between; align-items: center; padding: 12px 16px; background: var(--color-surface); border-bottom: 1px solid var(--color-line); }
  .test-chat-head button { padding: 6px 14px; border-radius: 999px; border: 1px solid var(--color-line); background: var(--color-surface); font: inherit; cursor: pointer; }
  .test-chat-list { flex: 1; overflow-y: auto; padding: 8px 0 24px; }
`;
document.head.append(style);
const host = document.createElement("div");
document.body.append(host);
createRoot(host).render(
  <ToastProvider>
    <AuthProvider>
      <RealtimeProvider>
        <Page />
      </RealtimeProvider>
    </AuthProvider>
  </ToastProvider>,
);
