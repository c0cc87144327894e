// The chat list of one workspace and scope, as the chats page shows it.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { apiRequest } from "../../app/api/request.js";
import { chatListCache, conversationCache, READ_SAVED_EVENT, UNREAD_CHANGED_EVENT } from "../cache/index.js";
import { ChatListModel, type ChatListDeps, type ChatListKey, type ChatListState } from "./chatListModel.js";
import type { ChatListAnswer } from "./listRules.js";

const enc = encodeURIComponent;

export const chatListDeps: ChatListDeps = {
  fetchList: (key, signal) => {
    const query = new URLSearchParams({ section: "chats" });
    if (key.selected) query.set("selected", key.selected);
    if (key.scope !== "all") query.set("scope", key.scope);
    return apiRequest<ChatListAnswer>(`/projects/${enc(key.workspace)}/conversations?${query}`, { signal });
  },
  readSnapshot: (account, key) => chatListCache.read(account, key),
  writeSnapshot: (account, key, snapshot) => chatListCache.write(account, key, snapshot),
  clearSnapshots: (account) => chatListCache.clear(account),
  dropThreads: async (account, cids) => {
    await Promise.all(cids.map((cid) => conversationCache.remove(account, cid)));
  },
  unreadChanged: (account) => window.dispatchEvent(new CustomEvent(UNREAD_CHANGED_EVENT, { detail: { account } })),
};

export interface ChatListValue extends ChatListState {
  reload(): void;
  invalidate(): void;
}

const idle: ChatListState = { data: undefined, error: null, loading: true };
const idleState = () => idle;

export function useChatList(account: string | null, user: string | null, workspace: string, scope: string, selected: string | null): ChatListValue {
  const [model, setModel] = useState<ChatListModel | null>(null);
  // Opening another chat of the same list keeps its rows on screen while the new key loads.
  const last = useRef<{ place: string; data: ChatListAnswer } | null>(null);
  const place = JSON.stringify([account, workspace, scope]);
  useEffect(() => {
    if (!account || !user) return;
    const seed = last.current?.place === place ? last.current.data : undefined;
    const made = new ChatListModel({ account, user, workspace, scope, selected } satisfies ChatListKey, chatListDeps, seed);
    const keep = () => {
      const data = made.getSnapshot().data;
      if (data) last.current = { place, data };
    };
    const stop = made.subscribe(keep);
    setModel(made);
    return () => {
      stop();
      made.dispose();
    };
  }, [account, user, workspace, scope, selected, place]);
  const current = model && model.key.account === account && model.key.workspace === workspace && model.key.scope === scope
    && model.key.selected === selected ? model : null;
  useEffect(() => {
    if (!model) return;
    const onRead = (event: Event) => {
      const who = (event as CustomEvent<{ account?: unknown }>).detail?.account;
      if (who === user || who === account) model.reload();
    };
    window.addEventListener(READ_SAVED_EVENT, onRead);
    return () => window.removeEventListener(READ_SAVED_EVENT, onRead);
  }, [model, user, account]);
  const state = useSyncExternalStore(current?.subscribe ?? noSubscribe, current?.getSnapshot ?? idleState);
  return { ...state, reload: current?.reload ?? noop, invalidate: current?.invalidate ?? noop };
}

const noop = () => {};
const noSubscribe = () => noop;
