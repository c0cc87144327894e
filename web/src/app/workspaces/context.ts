import { createContext, useContext } from "react";
import type { ProjectListValue } from "./types.js";

const noProjects: ProjectListValue = { projects: [], loaded: false, refresh: () => {} };

export const ProjectListContext = createContext<ProjectListValue>(noProjects);

/** The tab account's workspaces; outside the provider, none and never loaded. */
export function useProjectList(): ProjectListValue {
  return useContext(ProjectListContext);
}
