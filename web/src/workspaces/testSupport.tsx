// Test-only: a scripted service, a workspace list and a realtime channel for the frame's tests.
import { configure, render } from "@testing-library/react";
import type { ReactNode } from "react";
import { MemoryRouter, Route, Routes, useLocation, useNavigationType } from "react-router";
import { vi } from "vitest";
import { ProjectListContext, type ProjectSummary } from "../app/workspaces/index.js";
import { RealtimeContext, type RealtimeValue } from "../app/realtime/context.js";
import type { RealtimeFrame, RealtimeListener } from "../app/realtime/index.js";
import { ToastProvider } from "../app/ui/index.js";
import { WorkspaceRoute } from "./WorkspaceRoute.js";

// A busy machine renders the whole frame slowly: wait generously, and fail on the assertion first.
configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

export interface Call {
  method: string;
  path: string;
  body: unknown;
}

/** An answer, "offline" for no answer at all, or undefined for an empty 200. */
export type Answer = Response | "offline" | undefined;
export type Routes = (method: string, path: string) => Answer | Promise<Answer>;

export function json(body: unknown, status = 200): Response {
  return new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
}

export function failure(status: number, code: string, message = "No."): Response {
  return json({ code, message }, status);
}

/** Stubs fetch with `routes` (paths without the API base) and records every call. */
export function stubService(routes: Routes): Call[] {
  const calls: Call[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: string | URL, init: RequestInit = {}) => {
      const url = new URL(String(input));
      const path = url.pathname.replace(/^\/api\/v1/, "") + url.search;
      const method = (init.method ?? "GET").toUpperCase();
      calls.push({ method, path, body: typeof init.body === "string" ? JSON.parse(init.body) : undefined });
      const answer = await routes(method, path);
      if (answer === "offline") throw new TypeError("Failed to fetch");
      return answer ?? json({});
    }),
  );
  return calls;
}

export interface FakeRealtime extends RealtimeValue {
  emit(frame: RealtimeFrame): void;
  online: Map<string, string[]>;
}

export function fakeRealtime(): FakeRealtime {
  const listeners = new Set<RealtimeListener>();
  const online = new Map<string, string[]>();
  return {
    connected: true,
    online,
    onlineIn: (id) => online.get(id) ?? [],
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    send: () => {},
    emit: (frame) => [...listeners].forEach((listener) => listener(frame)),
  };
}

function Where() {
  const location = useLocation();
  const how = useNavigationType();
  return (
    <p data-testid="where" data-how={how}>
      {location.pathname + location.search}
    </p>
  );
}

export interface WorkspaceTree {
  projects?: ProjectSummary[];
  refresh?: () => void;
  realtime?: FakeRealtime;
  screen?: ReactNode;
}

/** The workspace route at `path` the way the route table mounts it. */
export function workspaceTree(path: string, { projects = [], refresh = () => {}, realtime = fakeRealtime(), screen }: WorkspaceTree = {}) {
  return (
    <ToastProvider>
      <RealtimeContext.Provider value={realtime}>
        <ProjectListContext.Provider value={{ projects, loaded: true, refresh }}>
          <MemoryRouter initialEntries={[path]}>
            <Routes>
              <Route path="/p/:ref/*" element={<WorkspaceRoute>{screen}</WorkspaceRoute>} />
              <Route path="*" element={<p>elsewhere</p>} />
            </Routes>
            <Where />
          </MemoryRouter>
        </ProjectListContext.Provider>
      </RealtimeContext.Provider>
    </ToastProvider>
  );
}

export function renderWorkspace(path: string, tree: WorkspaceTree = {}) {
  return render(workspaceTree(path, tree));
}
