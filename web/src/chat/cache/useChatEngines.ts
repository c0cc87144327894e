// Mounts the chat engines on the tab account's realtime channel: the realtime
// cache writer and the unread watcher in every window, the background message
// sync only in a browser tab or the shell's "main" window.
import { useEffect, useRef } from "react";
import { useProjectList } from "../../app/workspaces/context.js";
import type { ProjectSummary } from "../../app/workspaces/types.js";
import type { RealtimeValue } from "../../app/realtime/context.js";
import { registerRealtimeEngine, runsBackgroundWork, type RealtimeEngineProps } from "../../app/realtime/engines.js";
import { useRealtime } from "../../app/realtime/useRealtime.js";
import { backgroundMessageSync, type SyncProject } from "./backgroundMessageSync.js";
import { realtimeMessageCache } from "./realtimeMessageCache.js";
import { unreadWatcher } from "./unreadWatcher.js";

export function runsBackgroundSync(): boolean {
  return runsBackgroundWork();
}

/** Discovery scopes: the workspace's Main area, or only its Spaces for a Space-only member. */
export function syncProjects(projects: readonly ProjectSummary[]): SyncProject[] {
  return projects.map((p) => ({
    id: p.id,
    key: p.short_id,
    scopes: p.main_access === false ? (p.sub_projects ?? []).map((s) => s.id) : ["all"],
  }));
}

/** Changes exactly when the background sync has to start over. */
export function syncSignature(projects: readonly ProjectSummary[]): string {
  return JSON.stringify(syncProjects(projects).map((p) => [p.id, p.scopes]));
}

export interface ChatEnginesOptions {
  /** The tab account's sign-in uid, or null while signed out; the caches key by it. */
  account: string | null;
  /** Its person id (the author id of its messages), or null until known. */
  person: string | null;
  projects: readonly ProjectSummary[];
  /** Whether `projects` is the loaded list; the background sync waits for it. */
  loaded: boolean;
  realtime: Pick<RealtimeValue, "subscribe" | "send">;
  /** Reloads the workspace list (its unread counts). */
  reloadProjects(): void;
}

export function useChatEngines({ account, person, projects, loaded, realtime, reloadProjects }: ChatEnginesOptions): void {
  const { subscribe } = realtime;
  const latest = useRef({ realtime, reloadProjects, projects });
  latest.current = { realtime, reloadProjects, projects };

  useEffect(() => {
    if (!account || !person) return;
    const cache = realtimeMessageCache(account, person);
    const off = subscribe(cache.receive);
    const stopWatcher = unreadWatcher(
      { subscribe, send: (frame) => latest.current.realtime.send(frame) },
      person,
      () => latest.current.reloadProjects(),
      { uid: account },
    );
    return () => {
      off();
      cache.stop();
      stopWatcher();
    };
  }, [account, person, subscribe]);

  const signature = syncSignature(projects);
  useEffect(() => {
    if (!account || !person || !loaded || !runsBackgroundSync()) return;
    const sync = backgroundMessageSync(account, person, syncProjects(latest.current.projects));
    const off = subscribe(sync.receive);
    return () => {
      off();
      sync.stop();
    };
  }, [account, person, loaded, signature, subscribe]);
}

/** The engines as the realtime provider mounts them, for the tab account and its workspace list. */
export function ChatEngines({ uid, personId }: RealtimeEngineProps): null {
  const realtime = useRealtime();
  const { projects, loaded, refresh } = useProjectList();
  useChatEngines({ account: uid, person: personId, projects, loaded, realtime, reloadProjects: refresh });
  return null;
}

/** Mounts the chat engines with the realtime provider; returns the removal. */
export function registerChatEngines(): () => void {
  return registerRealtimeEngine("chat", ChatEngines);
}
