import { createContext, useContext } from "react";
import type { WorkspaceView } from "./types.js";

export interface ProjectValue {
  view: WorkspaceView;
  /** Loads the view again, for screens that changed the workspace. */
  reload(): void;
}

export const ProjectContext = createContext<ProjectValue | null>(null);

export function useProject(): ProjectValue {
  const value = useContext(ProjectContext);
  if (!value) throw new Error("useProject outside a workspace");
  return value;
}
