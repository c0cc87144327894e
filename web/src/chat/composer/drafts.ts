// The unsent text of each chat, per person, for this browser tab: kept in session
// storage and mirrored in memory, so every composer of the same chat shows it.
import { useCallback, useEffect, useRef, useSyncExternalStore } from "react";

export const DRAFT_PREFIX = "vorpin:chat-draft:v1:";

export function draftKey(userId: string, conversationId: string): string {
  return DRAFT_PREFIX + JSON.stringify([userId, conversationId]);
}

function readStored(key: string): string {
  try {
    return sessionStorage.getItem(key) ?? "";
  } catch {
    return "";
  }
}

function writeStored(key: string, text: string): void {
  try {
    if (text === "") sessionStorage.removeItem(key);
    else sessionStorage.setItem(key, text);
  } catch {
    // The memory copy still works.
  }
}

class ChatDraftStore {
  private readonly values = new Map<string, string>();
  private readonly listeners = new Map<string, Set<() => void>>();

  get(key: string): string {
    if (!this.values.has(key)) this.values.set(key, readStored(key));
    return this.values.get(key)!;
  }

  set(key: string, text: string): void {
    this.values.set(key, text);
    writeStored(key, text);
    for (const listener of [...(this.listeners.get(key) ?? [])]) listener();
  }

  subscribe(key: string, listener: () => void): () => void {
    let set = this.listeners.get(key);
    if (!set) this.listeners.set(key, (set = new Set()));
    set.add(listener);
    return () => set.delete(listener);
  }

  /** For tests: forget the memory copies. */
  reset(): void {
    this.values.clear();
  }
}

export const chatDraftStore = new ChatDraftStore();

/** The draft of (user, chat); a non-empty `initial` is appended once (after a line break when a draft exists). */
export function useChatDraft(userId: string, conversationId: string, initial = ""): [string, (text: string) => void] {
  const key = draftKey(userId, conversationId);
  const subscribe = useCallback((listener: () => void) => chatDraftStore.subscribe(key, listener), [key]);
  const draft = useSyncExternalStore(subscribe, () => chatDraftStore.get(key));
  const appended = useRef<string | null>(null);
  useEffect(() => {
    if (initial === "" || appended.current === key + "\u0000" + initial) return;
    appended.current = key + "\u0000" + initial;
    const held = chatDraftStore.get(key);
    chatDraftStore.set(key, held === "" ? initial : `${held}\n${initial}`);
  }, [key, initial]);
  const setDraft = useCallback((text: string) => chatDraftStore.set(key, text), [key]);
  return [draft, setDraft];
}
