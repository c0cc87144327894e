// Mount points for the sync engines that ride on the tab account's socket
// (chat cache writer, unread watcher, task sync, background message sync).
// Each engine is a component rendered inside the realtime provider, so it can
// use useRealtime; it is mounted while the tab's account is signed in.
import { type ComponentType, useMemo, useSyncExternalStore } from "react";
import { isDesktopShell, isMainWindow } from "../desktop/shell.js";
import type { ProjectSummary } from "../workspaces/types.js";

/** A workspace as the background syncs take it. */
export interface SyncWorkspace {
  id: string;
  shortId: string;
  /** Its Space ids without Main access, else ["all"]. */
  scopes: string[];
}

export interface RealtimeEngineProps {
  /** The tab account's sign-in uid. */
  uid: string;
  /** Its person id. */
  personId: string;
  workspaces: SyncWorkspace[];
}

export interface RealtimeEngineOptions {
  /** Background work: only in a browser tab or the shell's "main" window. */
  background?: boolean;
}

interface Engine {
  key: string;
  component: ComponentType<RealtimeEngineProps>;
  background: boolean;
}

let engines: readonly Engine[] = [];
const watchers = new Set<() => void>();

function changed(next: readonly Engine[]): void {
  engines = next;
  for (const watcher of watchers) watcher();
}

/** Adds an engine under `key` (replacing one of the same key); returns the removal. */
export function registerRealtimeEngine(
  key: string,
  component: ComponentType<RealtimeEngineProps>,
  { background = false }: RealtimeEngineOptions = {},
): () => void {
  const engine: Engine = { key, component, background };
  changed([...engines.filter((e) => e.key !== key), engine]);
  return () => {
    if (engines.includes(engine)) changed(engines.filter((e) => e !== engine));
  };
}

const watch = (watcher: () => void) => {
  watchers.add(watcher);
  return () => void watchers.delete(watcher);
};

export function runsBackgroundWork(): boolean {
  return !isDesktopShell || isMainWindow();
}

export function syncWorkspaces(projects: readonly ProjectSummary[]): SyncWorkspace[] {
  return projects.map((project) => ({
    id: project.id,
    shortId: project.short_id,
    scopes: project.main_access === false ? (project.sub_projects ?? []).map((space) => space.id) : ["all"],
  }));
}

/** What the server sends a connection depends on: each workspace, its Main access and its Spaces. */
export function workspaceSignature(projects: readonly ProjectSummary[]): string {
  return JSON.stringify(
    projects.map((p) => [p.id, p.main_access !== false, (p.sub_projects ?? []).map((space) => space.id)]),
  );
}

export interface RealtimeEnginesProps {
  uid: string;
  personId: string;
  projects: readonly ProjectSummary[];
}

export function RealtimeEngines({ uid, personId, projects }: RealtimeEnginesProps) {
  const mounted = useSyncExternalStore(watch, () => engines);
  // A new array only when what the engines are given changes.
  const given = JSON.stringify(syncWorkspaces(projects));
  const workspaces = useMemo(() => JSON.parse(given) as SyncWorkspace[], [given]);
  const background = runsBackgroundWork();
  return (
    <>
      {mounted
        .filter((engine) => background || !engine.background)
        .map(({ key, component: Engine }) => (
          <Engine key={key} uid={uid} personId={personId} workspaces={workspaces} />
        ))}
    </>
  );
}
