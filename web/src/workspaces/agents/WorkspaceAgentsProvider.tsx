import { createContext, type ReactNode, useContext, useMemo } from "react";
import { apiRequest, useApiData } from "../../app/api/index.js";
import { useRealtime } from "../../app/realtime/index.js";
import { type AgentEntry, noVorpinAgents, type VorpinAgents, type WorkspaceAgents } from "./types.js";

export interface WorkspaceAgentsValue {
  agents: AgentEntry[];
  /** The workspace's plan, "free" when the service leaves it out. */
  plan: string;
  vorpin: VorpinAgents;
  loaded: boolean;
  reload(): void;
}

const none: WorkspaceAgentsValue = { agents: [], plan: "free", vorpin: noVorpinAgents, loaded: false, reload: () => {} };
const WorkspaceAgentsContext = createContext<WorkspaceAgentsValue>(none);

/** The open workspace's agents; outside a workspace, none and never loaded. */
export function useWorkspaceAgents(): WorkspaceAgentsValue {
  return useContext(WorkspaceAgentsContext);
}

/** Asks for a Space's agents only when the scope is a Space id, never "main" or "all". */
export function agentsQuery(scope: string | null): string {
  return scope && scope !== "main" && scope !== "all" ? "?scope=" + encodeURIComponent(scope) : "";
}

export interface WorkspaceAgentsProviderProps {
  /** The short id the routes take. */
  projectKey: string;
  /** The id realtime frames name. */
  projectId: string;
  /** The address's scope as the frame read it: "main", "all", a Space id, or null for anything else. */
  scope: string | null;
  children?: ReactNode;
}

/** Loads the agents of the workspace (of the Space in the address), again when they change. */
export function WorkspaceAgentsProvider({ projectKey, projectId, scope, children }: WorkspaceAgentsProviderProps) {
  const query = agentsQuery(scope);
  const { data, reload } = useApiData(
    () => apiRequest<WorkspaceAgents>(`/projects/${encodeURIComponent(projectKey)}/agents${query}`),
    [projectKey, query],
  );
  useRealtime((frame) => {
    if (frame.type === "connected" || (frame.type === "agents.changed" && frame.project_id === projectId)) reload();
  });
  const value = useMemo<WorkspaceAgentsValue>(
    () =>
      data
        ? { agents: data.agents ?? [], plan: data.plan ?? "free", vorpin: data.vorpin_agents ?? noVorpinAgents, loaded: true, reload }
        : { ...none, reload },
    [data, reload],
  );
  return <WorkspaceAgentsContext.Provider value={value}>{children}</WorkspaceAgentsContext.Provider>;
}
