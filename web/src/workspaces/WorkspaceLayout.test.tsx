import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installManualClock } from "../app/api/testSupport.js";
import type { ProjectSummary } from "../app/workspaces/index.js";
import { accountsModule, fakeAccounts, me } from "../app/signin/fakeAccounts.js";
import { useAvailability } from "../app/ui/index.js";
import { useProject } from "./context.js";
import { useQuickCreate } from "./slots.js";
import { type Call, fakeRealtime, json, renderWorkspace, stubService } from "./testSupport.js";
import type { WorkspaceView } from "./types.js";
import { AVAILABILITY_EVERY_MS } from "./WorkspaceAvailabilityProvider.js";

const fake = vi.hoisted(() => ({ current: null as unknown as ReturnType<typeof fakeAccounts> }));
vi.mock("../app/accounts/index.js", async (importOriginal) => accountsModule(() => fake.current, importOriginal as never));

const launch = { id: "5ace0000-0000-4000-8000-00000000000a", name: "Launch", color: "mint", access_mode: "project" as const };
const base: WorkspaceView = {
  project: { id: "w1", short_id: "ab12cd34", name: "Big Idea", visibility: "private", plan: "basic" },
  role: "admin",
  member_count: 4,
};
const listed: ProjectSummary = { id: "w1", short_id: "ab12cd34", name: "Big Idea", main_access: true, sub_projects: [launch] };

let calls: Call[];
let view: WorkspaceView;
let people: unknown;
let spaceAnswer: unknown;
let mounts: number;

function Screen() {
  const { view: shown } = useProject();
  const quick = useQuickCreate();
  const ann = useAvailability("u-ann");
  useEffect(() => {
    mounts++;
  }, []);
  return (
    <p data-testid="screen">
      {shown.project.name}|{quick.enabled ? "quick" : "no quick"}|{ann === undefined ? "unknown" : ann === null ? "available" : ann.status}
    </p>
  );
}

const gets = (pattern: RegExp) => calls.filter((c) => c.method === "GET" && pattern.test(c.path)).length;

beforeEach(() => {
  fake.current = fakeAccounts();
  fake.current.state = { status: "signedIn", uid: "uid-ann", me };
  localStorage.clear();
  window.name = "";
  mounts = 0;
  view = base;
  people = { members: [{ user_id: "u-ann", kind: "person" }, { user_id: "agent-1", kind: "agent" }], availability: [] };
  spaceAnswer = { space: { id: "5ace0000-0000-4000-8000-00000000000c", name: "Old launch", color: "vor", project_id: "w1" } };
  calls = stubService((method, path) => {
    if (method !== "GET") return undefined;
    if (/^\/projects\/[^/?]+(\?.*)?$/.test(path)) return json(view);
    if (path.endsWith("/spaces")) return json({ sub_projects: [launch], can_create: true, limit: null });
    if (path.includes("/people?")) return json(people);
    if (path.startsWith("/spaces/")) return json(spaceAnswer);
    return undefined;
  });
});
afterEach(cleanup);

describe("WorkspaceLayout: realtime events", () => {
  it("reloads the view and Spaces on changes of this workspace only, and re-creates file screens on permission changes", async () => {
    const realtime = fakeRealtime();
    renderWorkspace("/p/ab12cd34-big-idea/tasks", { projects: [listed], realtime, screen: <Screen /> });
    await screen.findByTestId("screen");
    await waitFor(() => expect(gets(/\/spaces$/)).toBe(1));
    const views = gets(/^\/projects\/ab12cd34-big-idea$/);
    expect(views).toBe(1);

    act(() => realtime.emit({ type: "project.changed", project_id: "w2" }));
    act(() => realtime.emit({ type: "tasks.reload", project_id: "w1" }));
    await waitFor(() => expect(gets(/\/spaces$/)).toBe(2));
    expect(gets(/^\/projects\/ab12cd34-big-idea$/)).toBe(views);

    act(() => realtime.emit({ type: "space.access_changed", project_id: "w1" }));
    await waitFor(() => expect(gets(/^\/projects\/ab12cd34-big-idea$/)).toBe(views + 1));
    await waitFor(() => expect(gets(/\/spaces$/)).toBe(3));

    const before = mounts;
    act(() => realtime.emit({ type: "files.permissions_changed", project_id: "w1" }));
    await waitFor(() => expect(mounts).toBe(before + 1));
  });

  it("keeps the frame but makes a new screen when the scope changes", async () => {
    renderWorkspace("/p/ab12cd34-big-idea/home?scope=all", { projects: [listed], screen: <Screen /> });
    await screen.findByTestId("screen");
    await waitFor(() => expect(gets(/\/spaces$/)).toBe(1));
    fireEvent.click(screen.getByRole("button", { name: /^Switch Space: Everything/ }));
    fireEvent.click(screen.getByRole("menuitemradio", { name: /Launch/ }));
    await waitFor(() => expect(screen.getByTestId("where").textContent).toBe("/p/ab12cd34-big-idea/home?scope=5ace0000-0000-4000-8000-00000000000a"));
    await waitFor(() => expect(mounts).toBe(2));
    expect(gets(/\/spaces$/)).toBe(1);
    expect(JSON.parse(localStorage.getItem("vorpin.navigation." + me.id)!)).toEqual({ project: "w1", scope: "5ace0000-0000-4000-8000-00000000000a" });
  });
});

describe("WorkspaceLayout: header and notices", () => {
  it("offers a new Space when the Spaces answer allows it, and a way out of the Space", async () => {
    renderWorkspace("/p/ab12cd34-big-idea/tasks?scope=5ace0000-0000-4000-8000-00000000000a&task=t1", { projects: [listed], screen: <Screen /> });
    const switcher = await screen.findByRole("button", { name: /^Switch Space: Launch/ });
    await waitFor(() => expect(gets(/\/spaces$/)).toBe(1));
    expect(screen.getByRole("link", { name: "Big Idea /" }).getAttribute("href")).toBe("/p/ab12cd34-big-idea/tasks");
    fireEvent.click(switcher);
    fireEvent.click(await screen.findByRole("menuitem", { name: "New Space" }));
    await waitFor(() => expect(screen.getByTestId("where").textContent).toBe("/p/ab12cd34-big-idea/spaces?new=1"));
  });


  it("shows the team with the online count and settings only to managers", async () => {
    const realtime = fakeRealtime();
    realtime.online.set("w1", ["u1", "u2"]);
    const shown = renderWorkspace("/p/ab12cd34-big-idea/home", { projects: [listed], realtime, screen: <Screen /> });
    const team = await screen.findByRole("link", { name: "Team, 4 people, 2 online" });
    expect(team.textContent).toBe("2 online");
    expect(screen.getByRole("link", { name: "Workspace settings" })).toBeTruthy();
    shown.unmount();

    view = { ...base, role: "member", member_count: 1 };
    renderWorkspace("/p/ab12cd34-big-idea/home", { projects: [listed], screen: <Screen /> });
    expect((await screen.findByRole("link", { name: "Team, 1 person" })).textContent).toBe("1");
    expect(screen.queryByRole("link", { name: "Workspace settings" })).toBeNull();
  });

  it.each([
    [
      "admin",
      "This workspace is read-only. It exceeds its 5-person limit. Members and pending invitations count toward this limit. Review people and invitations or change the plan. Nothing is deleted.",
    ],
    [
      "member",
      "This workspace is read-only. It exceeds its 5-person limit. Members and pending invitations count toward this limit. Ask the owner to review the team size or plan.",
    ],
  ] as const)("tells %s why the workspace is read-only and turns quick add off", async (role, text) => {
    view = { ...base, role, project: { ...base.project, read_only: true } };
    renderWorkspace("/p/ab12cd34-big-idea/home", { projects: [listed], screen: <Screen /> });
    expect((await screen.findByTestId("screen")).textContent).toMatch(/\|no quick\|/);
    expect(document.querySelector(".read-only-notice")?.textContent?.replace(/\s+/g, " ").trim()).toBe(text);
  });

  it("shows a Space fetched for the scope only when it belongs to this workspace", async () => {
    const shown = renderWorkspace("/p/ab12cd34-big-idea/home?scope=5ace0000-0000-4000-8000-00000000000c", { projects: [listed], screen: <Screen /> });
    expect(await screen.findByRole("button", { name: /^Switch Space: Old launch/ })).toBeTruthy();
    shown.unmount();

    spaceAnswer = { space: { id: "5ace0000-0000-4000-8000-00000000000c", name: "Old launch", color: "vor", project_id: "w2" } };
    renderWorkspace("/p/ab12cd34-big-idea/home?scope=5ace0000-0000-4000-8000-00000000000c", { projects: [listed], screen: <Screen /> });
    await waitFor(() => expect(gets(/^\/spaces\/5ace0000-0000-4000-8000-00000000000c$/)).toBe(2));
    expect(screen.getByRole("button", { name: /^Switch Space: Everything/ })).toBeTruthy();
  });

  it("gives a call window only the screen", async () => {
    window.name = "vorpin-call-m1";
    renderWorkspace("/p/ab12cd34-big-idea/chat", { projects: [listed], screen: <Screen /> });
    expect((await screen.findByTestId("screen")).textContent).toMatch(/^Big Idea\|quick/);
    expect(screen.queryByRole("navigation", { name: "Parts of this workspace" })).toBeNull();
  });
});

describe("WorkspaceAvailabilityProvider", () => {
  it("knows everyone as available until told otherwise, and reloads on the event and every 30 seconds", async () => {
    const clock = installManualClock();
    try {
      renderWorkspace("/p/ab12cd34-big-idea/home?scope=5ace0000-0000-4000-8000-00000000000a", { projects: [listed], screen: <Screen /> });
      await waitFor(() => expect(screen.getByTestId("screen").textContent).toMatch(/\|available$/));
      expect(calls.find((c) => c.path.includes("/people?"))!.path).toBe("/projects/ab12cd34/people?scope=5ace0000-0000-4000-8000-00000000000a");

      people = { members: [{ user_id: "u-ann", kind: "person" }], availability: [{ user_id: "u-ann", status: "away", since: "2030-01-01T00:00:00Z", ends_at: null, in_call_until: null }] };
      act(() => window.dispatchEvent(new Event("vorpin.availability")));
      await waitFor(() => expect(screen.getByTestId("screen").textContent).toMatch(/\|away$/));

      const loads = gets(/\/people\?/);
      act(() => clock.advance(AVAILABILITY_EVERY_MS));
      await waitFor(() => expect(gets(/\/people\?/)).toBe(loads + 1));
    } finally {
      clock.restore();
    }
  });
});
