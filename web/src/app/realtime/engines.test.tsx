import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ProjectSummary } from "../workspaces/types.js";
import { RealtimeEngines, registerRealtimeEngine, type RealtimeEngineProps, type SyncWorkspace } from "./engines.js";

vi.mock("../bridge/ipc.js", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../bridge/ipc.js")>()),
  isShell: () => true,
}));

const setLabel = (label?: string) => {
  const hook = globalThis.__VORPIN__ as { label?: string };
  if (label === undefined) delete hook.label;
  else hook.label = label;
};

let removals: Array<() => void>;
beforeEach(() => {
  removals = [];
  setLabel();
});
afterEach(() => {
  cleanup();
  for (const remove of removals) remove();
});

const projects: ProjectSummary[] = [
  { id: "w1", short_id: "ab12cd34", name: "Team", main_access: true, sub_projects: [{ id: "s1", name: "S", color: "mint" }] },
  { id: "w2", short_id: "zz99yy88", name: "Guests", main_access: false, sub_projects: [{ id: "s2", name: "A", color: "vor" }, { id: "s3", name: "B", color: "vor" }] },
];

function recorder(name: string, seen: Array<[string, SyncWorkspace[]]>) {
  return function Engine({ workspaces }: RealtimeEngineProps) {
    seen.push([name, workspaces]);
    return null;
  };
}

describe("RealtimeEngines", () => {
  it("gives each engine the workspaces with their scopes, and a new list only when they change", () => {
    const seen: Array<[string, SyncWorkspace[]]> = [];
    removals.push(registerRealtimeEngine("writer", recorder("writer", seen)));
    const view = render(<RealtimeEngines uid="u1" personId="p1" projects={projects} />);
    expect(seen[0]).toEqual([
      "writer",
      [
        { id: "w1", shortId: "ab12cd34", scopes: ["all"] },
        { id: "w2", shortId: "zz99yy88", scopes: ["s2", "s3"] },
      ],
    ]);
    view.rerender(<RealtimeEngines uid="u1" personId="p1" projects={projects.map((p) => ({ ...p, unread_count: 4 }))} />);
    expect(seen[1]![1]).toBe(seen[0]![1]);
  });

  it("runs background engines only in the main window, and follows registrations", () => {
    const seen: Array<[string, SyncWorkspace[]]> = [];
    setLabel("call-a-m");
    removals.push(registerRealtimeEngine("writer", recorder("writer", seen)));
    removals.push(registerRealtimeEngine("background", recorder("background", seen), { background: true }));
    render(<RealtimeEngines uid="u1" personId="p1" projects={projects} />);
    expect(seen.map(([name]) => name)).toEqual(["writer"]);

    cleanup();
    seen.length = 0;
    setLabel();
    render(<RealtimeEngines uid="u1" personId="p1" projects={projects} />);
    expect(seen.map(([name]) => name)).toEqual(["writer", "background"]);
    seen.length = 0;
    act(() => removals.pop()!());
    act(() => void removals.push(registerRealtimeEngine("late", recorder("late", seen))));
    expect(new Set(seen.map(([name]) => name))).toEqual(new Set(["writer", "late"]));
  });
});
