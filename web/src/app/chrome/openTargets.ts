// What the app can open right now: the screens of its route table and the panels
// that are mounted. Menus list an entry only once what it opens exists, so a
// screen that lands later lights its entries up by adding its route.
import { createContext, useContext } from "react";
import { matchRoutes, type RouteObject } from "react-router";

export type PanelName = "feedback";

export interface OpenTargets {
  routes: RouteObject[];
  panels: ReadonlySet<PanelName>;
}

export const OpenTargetsContext = createContext<OpenTargets>({ routes: [], panels: new Set() });

/** Whether `path` (a query may follow) reaches a route of its own, not the catch-all redirect. */
export function routeExists(routes: RouteObject[], path: string): boolean {
  const pathname = path.split(/[?#]/, 1)[0] ?? "";
  const matches = matchRoutes(routes, pathname);
  if (!matches || matches.length === 0) return false;
  return !(matches.length === 1 && matches[0]!.route.path === "*");
}

export interface CanOpen {
  route(path: string): boolean;
  panel(name: PanelName): boolean;
}

export function useCanOpen(): CanOpen {
  const { routes, panels } = useContext(OpenTargetsContext);
  return { route: (path) => routeExists(routes, path), panel: (name) => panels.has(name) };
}
