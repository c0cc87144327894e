import { useLocation } from "react-router";
import { SpaceHome } from "../spaces/SpaceHome.js";
import { WorkspaceHome } from "./WorkspaceHome.js";

/** /p/:ref/home: the workspace's overview, or a Space's home when the scope names one. */
export function WorkspaceHomeRoute() {
  const scope = new URLSearchParams(useLocation().search).get("scope");
  if (scope && scope !== "main" && scope !== "all") return <SpaceHome key={scope} spaceId={scope} />;
  return <WorkspaceHome />;
}
