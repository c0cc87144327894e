// The calls section: pages of call chats until ten rows are loaded, then ten more per request.
import { useCallback, useEffect, useRef, useState } from "react";
import { clock } from "../../app/api/clock.js";
import { apiRequest } from "../../app/api/request.js";
import type { Conversation } from "../types.js";

export const CALL_ROWS = 10;
export const SEARCH_WAIT_MS = 200;

type Next = { at: string; id: string } | null;
interface CallsPage { conversations: Conversation[]; next: Next }

export interface CallsListValue {
  rows: Conversation[];
  next: Next;
  busy: boolean;
  error: string | null;
  more(): void;
}

export type CallsFetch = (path: string) => Promise<CallsPage>;

export function callsPath(workspace: string, search: string, unreadOnly: boolean, scope: string, before: Next): string {
  const query = new URLSearchParams({ section: "calls", q: search, unread: String(unreadOnly) });
  if (scope !== "all") query.set("scope", scope);
  if (before) {
    query.set("before_at", before.at);
    query.set("before_id", before.id);
  }
  return `/projects/${encodeURIComponent(workspace)}/conversations?${query}`;
}

/** Follows `next` until `want` new rows arrived or the list ends; duplicates are skipped. */
export async function loadCalls(fetchPage: CallsFetch, path: (before: Next) => string, have: Conversation[], from: Next, want: number) {
  const rows = [...have];
  const seen = new Set(rows.map((r) => r.id));
  let next = from;
  let added = 0;
  do {
    const page = await fetchPage(path(next));
    for (const c of page.conversations ?? []) {
      if (seen.has(c.id)) continue;
      seen.add(c.id);
      rows.push(c);
      added++;
    }
    next = page.next ?? null;
  } while (next && added < want);
  return { rows, next };
}

export function useCallsList(workspace: string, search: string, unreadOnly: boolean, revision: number, open: boolean, scope: string,
  fetchPage: CallsFetch = (p) => apiRequest<CallsPage>(p)): CallsListValue {
  const [state, setState] = useState<{ rows: Conversation[]; next: Next; busy: boolean; error: string | null }>({ rows: [], next: null, busy: false, error: null });
  const generation = useRef(0);
  const stateRef = useRef(state);
  stateRef.current = state;
  const path = useCallback((before: Next) => callsPath(workspace, search, unreadOnly, scope, before), [workspace, search, unreadOnly, scope]);

  useEffect(() => {
    if (!open) return;
    const mine = ++generation.current;
    setState((s) => ({ ...s, busy: true, error: null }));
    const timer = clock().setTimeout(() => {
      loadCalls(fetchPage, path, [], null, CALL_ROWS).then(
        ({ rows, next }) => mine === generation.current && setState({ rows, next, busy: false, error: null }),
        () => mine === generation.current && setState((s) => ({ ...s, busy: false, error: "Calls could not load." })),
      );
    }, search ? SEARCH_WAIT_MS : 0);
    return () => clock().clearTimeout(timer);
    // fetchPage is a default argument: a new one each render must not reload.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path, revision, open, search]);

  const more = useCallback(() => {
    const { rows, next, busy } = stateRef.current;
    if (!next || busy) return;
    const mine = generation.current;
    setState((s) => ({ ...s, busy: true }));
    loadCalls(fetchPage, path, rows, next, CALL_ROWS).then(
      (page) => mine === generation.current && setState({ ...page, busy: false, error: null }),
      () => mine === generation.current && setState((s) => ({ ...s, busy: false, error: "Older calls could not load." })),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path]);

  return { ...state, more };
}
