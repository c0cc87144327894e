// Test-only: a workspace screen inside the real frame, with a scripted service behind it.
import type { ReactNode } from "react";
import { type Answer, type Call, json, renderWorkspace, stubService, type WorkspaceTree } from "./testSupport.js";
import type { WorkspaceView } from "./types.js";

export const studioView: WorkspaceView = {
  project: { id: "w1", short_id: "ab12cd34", name: "Studio", visibility: "private", plan: "pro", initials: "ST", color: "mint" },
  role: "owner",
  member_count: 3,
  team_limit: 25,
  description: "",
};

export type ScreenRoutes = (method: string, path: string, body: unknown) => Answer | Promise<Answer>;

export interface ScreenService {
  view?: WorkspaceView;
  /** Answers for other routes; undefined falls back to the frame's defaults. */
  routes?: ScreenRoutes;
}

/** Renders `screen` at `path` under the workspace route; answers the frame's own loads itself. */
export function renderScreen(path: string, screen: ReactNode, service: ScreenService = {}, tree: Omit<WorkspaceTree, "screen"> = {}): Call[] {
  const view = service.view ?? studioView;
  const calls: Call[] = stubService(async (method, route) => {
    const body = calls[calls.length - 1]?.body;
    const answer = await service.routes?.(method, route, body);
    if (answer !== undefined) return answer;
    if (method === "GET" && /^\/projects\/[^/?]+(\?.*)?$/.test(route)) return json(view);
    if (method === "GET" && /\/spaces$/.test(route)) return json({ sub_projects: [], can_create: false, limit: null, usage: { tasks: 0, main_tasks: 0, boards: 0, main_boards: 0, storage_bytes: 0 } });
    if (method === "GET" && route.includes("/people?")) return json({ members: [], availability: [] });
    if (method === "GET" && /\/agents(\?.*)?$/.test(route)) return json({ agents: [], plan: view.project.plan, vorpin_agents: { switched_on: true, pro: true, paid: true, free: null, credits: { total_left: 100, monthly_total: 500 } } });
    return undefined;
  });
  const listed = { id: view.project.id, short_id: view.project.short_id, name: view.project.name, main_access: view.main_access !== false, sub_projects: [] };
  renderWorkspace(path, { projects: [listed], ...tree, screen });
  return calls;
}
