// Test page for the chat data layer in a real browser: one conversation (the
// "c" query) through useConversation, drawn as a plain list, with handles to
// sign in, send, retry and look into the outbox database.
import { signInWithEmailAndPassword } from "firebase/auth";
import { useEffect, useMemo } from "react";
import { createRoot } from "react-dom/client";
import { AuthProvider, markExpectedSwitch, tabAuth, useAuth } from "../src/app/accounts/index.js";
import { RealtimeProvider } from "../src/app/realtime/index.js";
import { ToastProvider } from "../src/app/ui/toast.js";
import { useConversation, type ConversationValue } from "../src/chat/conversation/index.js";
import { outbox, OUTBOX_DB } from "../src/chat/outbox/index.js";
import type { Message } from "../src/chat/types.js";

interface Seen {
  /** Most copies of one message id shown at once, by id. */
  copies: Record<string, number>;
  /** Most messages shown at once. */
  most: number;
}

const seen: Seen = { copies: {}, most: 0 };
let current: ConversationValue | null = null;
// The outbox keys rows by the sign-in uid; the messages carry the person id.
let meId: string | null = null;
let uid: string | null = null;

function note(messages: Message[]) {
  const counts: Record<string, number> = {};
  for (const message of messages) counts[message.id] = (counts[message.id] ?? 0) + 1;
  for (const [id, count] of Object.entries(counts)) seen.copies[id] = Math.max(seen.copies[id] ?? 0, count);
  seen.most = Math.max(seen.most, messages.length);
}

function readRows(): Promise<{ key: string; account: string; message: Message }[]> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(OUTBOX_DB);
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains("messages")) {
        db.close();
        return resolve([]);
      }
      const all = db.transaction("messages").objectStore("messages").getAll();
      all.onsuccess = () => {
        db.close();
        resolve(all.result);
      };
      all.onerror = () => reject(all.error);
    };
  });
}

const harness = {
  async signIn(email: string, password: string) {
    markExpectedSwitch();
    await signInWithEmailAndPassword(tabAuth(), email, password);
  },
  me: () => meId,
  uid: () => uid,
  state: () => (current ? { state: current.state, error: current.error, settled: current.initialPageSettled } : null),
  messages: () => current?.messages.map((m) => ({ id: m.id, body: m.body, seq: m.seq, status: m.status ?? null })) ?? [],
  seen: () => seen,
  async send(body: string) {
    return (await current!.send(body)).id;
  },
  retry: (id: string) => current!.retry(id),
  outboxRows: readRows,
  /** Resolves once the row is on disk, as the composer's send does before posting. */
  async saveOnly(id: string, conversation: string, body: string) {
    await outbox.save(uid!, {
      id,
      seq: Number.MAX_SAFE_INTEGER,
      conversation_id: conversation,
      author_id: meId!,
      author_name: "Test",
      author_avatar: null,
      author_kind: "person",
      agent_face: null,
      agent_model: null,
      body,
      reply_to: null,
      reply_body: null,
      reply_author: null,
      reply_deleted: false,
      created_at: new Date().toISOString(),
      edited_at: null,
      deleted_at: null,
      attachments: [],
      reactions: [],
      actions: [],
      status: "sending",
    }, meId!);
  },
};

Object.assign(window, { chatHarness: harness });

function Chat() {
  const { state } = useAuth();
  const signedIn = state.status === "signedIn" ? state.me : null;
  const me = useMemo(
    () => (signedIn ? { id: signedIn.id, name: signedIn.name, avatar_url: signedIn.avatar_url ?? null } : null),
    [signedIn?.id, signedIn?.name, signedIn?.avatar_url],
  );
  const cid = new URLSearchParams(location.search).get("c");
  const conversation = useConversation(cid, me);
  current = conversation;
  meId = me?.id ?? null;
  uid = state.status === "signedIn" ? state.uid : null;
  useEffect(() => note(conversation.messages), [conversation.messages]);
  return (
    <>
      <p id="status">{state.status === "signedIn" ? "signedIn " + state.me.email : state.status}</p>
      <p id="state">{conversation.state}</p>
      <ul id="messages">
        {conversation.messages.map((m) => (
          <li key={m.id} data-id={m.id} data-status={m.status ?? "stored"}>
            {m.body}
            {m.status === "failed" ? " Not sent." : ""}
          </li>
        ))}
      </ul>
    </>
  );
}

const host = document.createElement("div");
document.body.append(host);
createRoot(host).render(
  <ToastProvider>
    <AuthProvider>
      <RealtimeProvider>
        <Chat />
      </RealtimeProvider>
    </AuthProvider>
  </ToastProvider>,
);
