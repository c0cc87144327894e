// Test-only: who is signed in, the workspace list and the service, as the chrome sees them.
import { render } from "@testing-library/react";
import type { ReactNode } from "react";
import { MemoryRouter, type RouteObject, useLocation } from "react-router";
import { type Mock, vi } from "vitest";
import type { AuthState, Me } from "../accounts/index.js";
import { apiBase } from "../api/index.js";
import { ProjectListContext, type ProjectSummary } from "../workspaces/index.js";
import { ToastProvider } from "../ui/index.js";
import { OpenTargetsContext } from "./openTargets.js";

export const me: Me = { id: "p_ann", email: "ann@vorpin.test", name: "Ann Lee" };
export const signedIn: AuthState = { status: "signedIn", uid: "uid-ann", me };

export interface FakeAuth {
  state: AuthState;
  /** The other signed-in accounts with their unread totals. */
  others: { slot: number; name: string; email: string; unread: number }[];
  retry: Mock<() => void>;
  signOut: Mock<() => Promise<boolean>>;
}

export function fakeAuth(state: AuthState = signedIn): FakeAuth {
  return { state, others: [], retry: vi.fn(), signOut: vi.fn(async () => false) };
}

/** The accounts module with the tab's sign-in state taken from `fake` at call time. */
export async function accountsWith(fake: () => FakeAuth, importOriginal: () => Promise<typeof import("../accounts/index.js")>) {
  const real = await importOriginal();
  return {
    ...real,
    useAuth: () => ({ state: fake().state, retry: fake().retry, signOut: fake().signOut, setMe: vi.fn() }),
    useOtherAccounts: () => fake().others,
    // The menu's account part has its own tests; here it only says where it returns to.
    AccountMenuAccounts: ({ returnPath }: { returnPath?: string }) => <p>{"Accounts, back to " + returnPath}</p>,
  };
}

/** Every address the router passed through, oldest first. */
export const visited: string[] = [];

/** Shows where the router is, for assertions on redirects. */
export function Where() {
  const location = useLocation();
  const here = location.pathname + location.search;
  if (visited[visited.length - 1] !== here) visited.push(here);
  return <output data-testid="where">{here}</output>;
}

export const where = () => document.querySelector("[data-testid=where]")?.textContent;

/** Screens the frame's own links lead to, as a route table that has them all. */
export const frameRoutes: RouteObject[] = ["/tasks", "/discover", "/new"].map((path) => ({ path }));

export function renderChrome(
  ui: ReactNode,
  { path = "/", projects = [] as ProjectSummary[], routes = frameRoutes } = {},
) {
  visited.length = 0;
  return render(
    <ToastProvider>
      <ProjectListContext.Provider value={{ projects, loaded: true, refresh: () => {} }}>
        <OpenTargetsContext.Provider value={{ routes, panels: new Set() }}>
          <MemoryRouter initialEntries={[path]}>
            {ui}
            <Where />
          </MemoryRouter>
        </OpenTargetsContext.Provider>
      </ProjectListContext.Provider>
    </ToastProvider>,
  );
}

export type Answer = (path: string, init: RequestInit) => unknown;

/** Answers service calls by path (query included) with JSON or a Response; a throw is a request without answer. Records the paths. */
export function stubService(answer: Answer): string[] {
  const seen: string[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: string | URL, init: RequestInit = {}) => {
      const url = String(input);
      const path = url.startsWith(apiBase) ? url.slice(apiBase.length) : url;
      seen.push(path);
      const body = answer(path, init);
      if (body instanceof Response) return body;
      return new Response(JSON.stringify(body ?? null), { status: 200, headers: { "Content-Type": "application/json" } });
    }),
  );
  return seen;
}

export function project(overrides: Partial<ProjectSummary> & { short_id: string; name: string }): ProjectSummary {
  return { id: "w-" + overrides.short_id, initials: overrides.name.slice(0, 2).toUpperCase(), color: "mint", sub_projects: [], ...overrides };
}
