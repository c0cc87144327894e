// One open conversation's state for the view; everything resets when the
// conversation or the tab's sign-in (its uid or person) changes.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useAuth } from "../../app/accounts/AuthProvider.js";
import { useRealtime } from "../../app/realtime/useRealtime.js";
import type { Attachment, Message } from "../types.js";
import type { ConversationDeps } from "./deps.js";
import { ConversationSession, emptySnapshot, type ConversationMe, type ConversationSnapshot } from "./session.js";

export interface ConversationValue extends ConversationSnapshot {
  lastSeq: { readonly current: number };
  loadOlder(): Promise<void>;
  send(body: string, replyTo?: Message | string | null, attachments?: Attachment[]): Promise<Message>;
  retry(messageId: string): Promise<void>;
  edit(messageId: string, body: string): Promise<void>;
  remove(messageId: string): Promise<void>;
  react(messageId: string, emoji: string | null): Promise<void>;
  markRead(seq: number): void;
  clearSuggestion(): void;
  /** The composer's text changed: a typing frame goes out at most every 3 seconds. */
  typed(): void;
}

const noSubscribe = () => () => {};
const noCell = { current: 0 };
const notOpen = () => Promise.reject(new Error("This chat is not open."));

export interface ConversationOptions {
  /** For tests: the cache, outbox and service calls. */
  deps?: Partial<ConversationDeps>;
}

/**
 * `me` is the tab's signed-in person; the device stores key by the tab's
 * sign-in uid, read here from the auth state. While the tab's person is not
 * `me` (a switch half-way through a render), nothing opens.
 */
export function useConversation(conversationId: string | null, me: ConversationMe | null, options: ConversationOptions = {}): ConversationValue {
  const { state } = useAuth();
  const latestMe = useRef(me);
  latestMe.current = me;
  const connected = useRef(false);
  const session = useRef<ConversationSession | null>(null);
  const realtime = useRealtime((frame) => session.current?.receive(frame));
  connected.current = realtime.connected;
  const send = useRef(realtime.send);
  send.current = realtime.send;
  const deps = useRef(options.deps);

  const [open, setOpen] = useState<ConversationSession | null>(null);
  const meId = me?.id ?? null;
  const uid = state.status === "signedIn" && meId !== null && state.me.id === meId ? state.uid : null;
  useEffect(() => {
    if (!conversationId || !meId || !uid) return;
    const fallback = latestMe.current!;
    const current = new ConversationSession(
      conversationId,
      uid,
      () => (latestMe.current?.id === meId ? latestMe.current : fallback),
      { send: (frame) => send.current(frame), connected: () => connected.current },
      deps.current,
    );
    session.current = current;
    setOpen(current);
    current.start();
    return () => {
      current.stop();
      if (session.current === current) session.current = null;
    };
  }, [conversationId, meId, uid]);

  // A session of an earlier conversation or sign-in shows nothing while the new one starts.
  const live = open && open.conversationId === conversationId && open.account === uid && open.person === meId ? open : null;
  const snapshot = useSyncExternalStore(live?.subscribe ?? noSubscribe, live?.getSnapshot ?? (() => emptySnapshot));

  const actions = useMemo(
    () => ({
      loadOlder: () => (live ? live.loadOlder() : Promise.resolve()),
      send: (body: string, replyTo?: Message | string | null, attachments: Attachment[] = []) =>
        live ? live.send(body, replyTo ?? null, attachments) : notOpen(),
      retry: (id: string) => (live ? live.retry(id) : Promise.resolve()),
      edit: (id: string, body: string) => (live ? live.edit(id, body) : notOpen()),
      remove: (id: string) => (live ? live.remove(id) : notOpen()),
      react: (id: string, emoji: string | null) => (live ? live.react(id, emoji) : Promise.resolve()),
      markRead: (seq: number) => live?.markRead(seq),
      clearSuggestion: () => live?.clearSuggestion(),
      typed: () => live?.typed(),
    }),
    [live],
  );
  return { ...snapshot, lastSeq: live?.lastSeq ?? noCell, ...actions };
}
