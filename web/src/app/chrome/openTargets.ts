// What the app can open right now: the screens of its route table and the panels
// that are mounted. Menus list an entry only once what it opens exists, so a
// screen that lands later lights its entries up by adding its route.
import { createContext, useContext } from "react";
import { matchRoutes, type RouteObject } from "react-router";

export type PanelName = "feedback";

export interface OpenTargets {
  routes: RouteObject[];
  panels: ReadonlySet<PanelName>;
  /** For screens in tabs, by path: the tabs that exist, so "?tab=" names only those. */
  tabs?: Readonly<Record<string, readonly string[]>>;
}

export const OpenTargetsContext = createContext<OpenTargets>({ routes: [], panels: new Set() });

/**
 * Whether `path` (a query may follow) reaches a route of its own, not a
 * catch-all (the redirect, or a section not built yet), and a tab it names is
 * one the screen has.
 */
export function routeExists(routes: RouteObject[], path: string, tabs: OpenTargets["tabs"] = {}): boolean {
  const [pathname = "", query = ""] = path.split("#", 1)[0]!.split("?", 2);
  const matches = matchRoutes(routes, pathname);
  if (!matches || matches.length === 0) return false;
  if (matches[matches.length - 1]!.route.path === "*") return false;
  const tab = new URLSearchParams(query).get("tab");
  const known = tabs[pathname];
  return tab === null || known === undefined || known.includes(tab);
}

export interface CanOpen {
  route(path: string): boolean;
  panel(name: PanelName): boolean;
}

export function useCanOpen(): CanOpen {
  const { routes, panels, tabs } = useContext(OpenTargetsContext);
  return { route: (path) => routeExists(routes, path, tabs), panel: (name) => panels.has(name) };
}
