import { render, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ProjectListContext } from "../../app/workspaces/context.js";
import type { ProjectSummary } from "../../app/workspaces/types.js";
import { RealtimeContext, type RealtimeValue } from "../../app/realtime/context.js";
import { RealtimeEngines } from "../../app/realtime/engines.js";
import type { RealtimeListener } from "../../app/realtime/frames.js";
import { registerChatEngines, syncProjects, syncSignature, useChatEngines, type ChatEnginesOptions } from "./useChatEngines.js";

const project = (id: string, fields: Partial<ProjectSummary> = {}): ProjectSummary => ({ id, short_id: "s" + id, name: id, ...fields });

describe("syncProjects", () => {
  it.each([
    ["Main access scans the whole workspace", project("1", { main_access: true }), ["all"]],
    ["no flag counts as Main access", project("2"), ["all"]],
    [
      "a Space-only member scans their Spaces",
      project("3", { main_access: false, sub_projects: [{ id: "sp1", name: "a", color: "x" }, { id: "sp2", name: "b", color: "y" }] }),
      ["sp1", "sp2"],
    ],
    ["a Space-only member without Spaces scans nothing", project("4", { main_access: false }), []],
  ])("%s", (_name, p, scopes) => {
    expect(syncProjects([p])).toEqual([{ id: p.id, key: p.short_id, scopes }]);
  });

  it("the signature ignores everything but ids, Main access and Spaces", () => {
    const before = syncSignature([project("1", { unread_count: 1 })]);
    expect(syncSignature([project("1", { unread_count: 9, name: "renamed" })])).toBe(before);
    expect(syncSignature([project("1", { main_access: false })])).not.toBe(before);
  });
});

describe("useChatEngines", () => {
  function channel() {
    const listeners = new Set<RealtimeListener>();
    return { listeners, subscribe: (l: RealtimeListener) => (listeners.add(l), () => void listeners.delete(l)), send: () => {} };
  }

  it("subscribes the cache writer and the watcher, adds the background sync once the list is loaded, and restarts it only when the workspaces change", () => {
    const realtime = channel();
    const props: ChatEnginesOptions = {
      account: "uid-1",
      person: "p1",
      projects: [project("1")],
      loaded: false,
      realtime,
      reloadProjects: () => {},
    };
    const view = renderHook((p: ChatEnginesOptions) => useChatEngines(p), { initialProps: props });
    expect(realtime.listeners.size).toBe(2);
    view.rerender({ ...props, loaded: true });
    expect(realtime.listeners.size).toBe(3);
    const background = [...realtime.listeners][2];
    view.rerender({ ...props, loaded: true, projects: [project("1", { unread_count: 4 })] });
    expect([...realtime.listeners][2]).toBe(background);
    view.rerender({ ...props, loaded: true, projects: [project("1"), project("2")] });
    expect(realtime.listeners.size).toBe(3);
    expect([...realtime.listeners][2]).not.toBe(background);
    view.rerender({ ...props, account: null });
    expect(realtime.listeners.size).toBe(0);
    view.unmount();
  });

  it("waits for the person id: without it nothing could tell the account's own messages apart", () => {
    const realtime = channel();
    const props: ChatEnginesOptions = { account: "uid-1", person: null, projects: [], loaded: true, realtime, reloadProjects: () => {} };
    const view = renderHook((p: ChatEnginesOptions) => useChatEngines(p), { initialProps: props });
    expect(realtime.listeners.size).toBe(0);
    view.rerender({ ...props, person: "p1" });
    expect(realtime.listeners.size).toBe(3);
    view.unmount();
  });

  it("mounts through the realtime provider's engines with the tab's uid and person", () => {
    const realtime = channel();
    const value: RealtimeValue = { connected: true, onlineIn: () => [], subscribe: realtime.subscribe, send: realtime.send };
    const remove = registerChatEngines();
    const view = render(
      <RealtimeContext.Provider value={value}>
        <ProjectListContext.Provider value={{ projects: [project("1")], loaded: true, refresh: () => {} }}>
          <RealtimeEngines uid="uid-1" personId="p1" projects={[project("1")]} />
        </ProjectListContext.Provider>
      </RealtimeContext.Provider>,
    );
    expect(realtime.listeners.size).toBe(3);
    remove();
    view.rerender(<RealtimeEngines uid="uid-1" personId="p1" projects={[]} />);
    expect(realtime.listeners.size).toBe(0);
    view.unmount();
  });
});
