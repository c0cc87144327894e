// The tab account's workspaces (GET /projects) and the window badge.
import { type ReactNode, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useAuth } from "../accounts/AuthProvider.js";
import { OTHER_ACCOUNT_COUNT_EVENT } from "../accounts/useOtherAccounts.js";
import { apiRequest } from "../api/request.js";
import { operate } from "../desktop/operations.js";
import { isDesktopShell, isMainWindow } from "../desktop/shell.js";
import { ProjectListContext } from "./context.js";
import type { ProjectListValue, ProjectSummary } from "./types.js";

export type ProjectListLoader = () => Promise<ProjectSummary[]>;

export const loadProjectList: ProjectListLoader = async () => {
  const answer = await apiRequest<{ projects?: unknown }>("/projects");
  return Array.isArray(answer?.projects) ? (answer.projects as ProjectSummary[]) : [];
};

const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) && value > 0 ? value : 0);

/** The badge: unread messages over the workspaces plus the other accounts' count. */
export function badgeCount(projects: readonly ProjectSummary[], otherAccounts: number): number {
  return projects.reduce((sum, project) => sum + count(project.unread_count), 0) + count(otherAccounts);
}

/** Sets the shell's "main" window badge; elsewhere there is none. */
function setWindowBadge(total: number): void {
  if (!isDesktopShell || !isMainWindow()) return;
  operate("plugin:window|set_badge_count", total > 0 ? { count: total } : {}).catch(() => {});
}

interface Loaded {
  owner: string;
  projects: ProjectSummary[];
}

export interface ProjectListSourceProps {
  /** The tab's signed-in user, or null. */
  uid: string | null;
  load?: ProjectListLoader;
  children?: ReactNode;
}

/** The list around a known sign-in state. */
export function ProjectListSource({ uid, load = loadProjectList, children }: ProjectListSourceProps) {
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [asked, setAsked] = useState(0);
  const [others, setOthers] = useState(0);
  const serial = useRef(0);
  const loader = useRef(load);
  loader.current = load;

  useEffect(() => {
    const mine = ++serial.current;
    if (uid === null) {
      setLoaded(null);
      return;
    }
    loader.current().then(
      (projects) => {
        if (mine === serial.current) setLoaded({ owner: uid, projects });
      },
      // A failed read keeps what was shown.
      () => {},
    );
  }, [uid, asked]);

  useEffect(() => {
    const onCount = (event: Event) => {
      const detail: unknown = (event as CustomEvent).detail;
      if (typeof detail === "number" && Number.isFinite(detail) && detail >= 0) setOthers(detail);
    };
    window.addEventListener(OTHER_ACCOUNT_COUNT_EVENT, onCount);
    return () => window.removeEventListener(OTHER_ACCOUNT_COUNT_EVENT, onCount);
  }, []);

  const refresh = useCallback(() => setAsked((n) => n + 1), []);
  const mine = loaded !== null && uid !== null && loaded.owner === uid ? loaded : null;
  const projects = mine?.projects;
  const value = useMemo<ProjectListValue>(
    () => ({ projects: projects ?? [], loaded: projects !== undefined, refresh }),
    [projects, refresh],
  );

  const total = badgeCount(value.projects, others);
  useEffect(() => setWindowBadge(total), [total]);

  return <ProjectListContext.Provider value={value}>{children}</ProjectListContext.Provider>;
}

/** The tab account's workspaces, following its sign-in. */
export function ProjectListProvider({ children }: { children?: ReactNode }) {
  const { state } = useAuth();
  return <ProjectListSource uid={state.status === "signedIn" ? state.uid : null}>{children}</ProjectListSource>;
}
