import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../desktop/fakeShell.js";
import { useProjectList } from "./context.js";
import { ProjectListSource } from "./ProjectListProvider.js";
import type { ProjectSummary } from "./types.js";

vi.mock("../bridge/ipc.js", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../bridge/ipc.js")>()),
  isShell: () => true,
}));

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
  delete (globalThis.__VORPIN__ as { label?: string }).label;
});
afterEach(cleanup);

const workspace = (id: string, unread?: number): ProjectSummary => ({ id, short_id: id, name: id, unread_count: unread });

/** A loader whose answers the test gives out one by one. */
function manualLoader() {
  const waiting: Array<{ resolve: (p: ProjectSummary[]) => void; reject: (e: unknown) => void }> = [];
  const load = () => new Promise<ProjectSummary[]>((resolve, reject) => waiting.push({ resolve, reject }));
  return { load, waiting };
}

let latest: ReturnType<typeof useProjectList>;
function Shown() {
  latest = useProjectList();
  return <p data-testid="list">{(latest.loaded ? "loaded:" : "waiting:") + latest.projects.map((p) => p.id).join(",")}</p>;
}
const list = () => screen.getByTestId("list").textContent;
const badges = () => shell.argsOf("plugin:window|set_badge_count");

describe("ProjectListSource", () => {
  it("loads on sign-in and on refresh, drops an overtaken answer and keeps the list when a read fails", async () => {
    const loader = manualLoader();
    render(<ProjectListSource uid="u1" load={loader.load}><Shown /></ProjectListSource>);
    expect(list()).toBe("waiting:");
    await act(async () => loader.waiting[0]!.resolve([workspace("w1")]));
    expect(list()).toBe("loaded:w1");

    act(() => latest.refresh());
    act(() => latest.refresh());
    expect(loader.waiting).toHaveLength(3);
    await act(async () => loader.waiting[2]!.resolve([workspace("w3")]));
    await act(async () => loader.waiting[1]!.resolve([workspace("w2")]));
    expect(list()).toBe("loaded:w3");

    act(() => latest.refresh());
    await act(async () => loader.waiting[3]!.reject(new Error("offline")));
    expect(list()).toBe("loaded:w3");
  });

  it("shows a list only to the person it was loaded for, and nothing signed out", async () => {
    const loader = manualLoader();
    const view = render(<ProjectListSource uid="u1" load={loader.load}><Shown /></ProjectListSource>);
    await act(async () => loader.waiting[0]!.resolve([workspace("w1")]));
    act(() => latest.refresh());
    view.rerender(<ProjectListSource uid="u2" load={loader.load}><Shown /></ProjectListSource>);
    expect(list()).toBe("waiting:");
    // The first person's late answer never reaches the second.
    await act(async () => loader.waiting[1]!.resolve([workspace("late")]));
    expect(list()).toBe("waiting:");
    await act(async () => loader.waiting[2]!.resolve([workspace("w2")]));
    expect(list()).toBe("loaded:w2");
    view.rerender(<ProjectListSource uid={null} load={loader.load}><Shown /></ProjectListSource>);
    expect(list()).toBe("waiting:");
  });

  it("sets the main window's badge to the unread total plus the other accounts' count, cleared at 0", async () => {
    const loader = manualLoader();
    render(<ProjectListSource uid="u1" load={loader.load}><Shown /></ProjectListSource>);
    await act(async () => loader.waiting[0]!.resolve([workspace("w1", 3), workspace("w2"), workspace("w3", 2)]));
    const other = (detail: unknown) => act(() => void window.dispatchEvent(new CustomEvent("vorpin.otherAccountCount", { detail })));
    other(4);
    other(-1);
    other("7");
    await vi.waitFor(() => expect(badges().at(-1)).toEqual({ count: 9 }));
    act(() => latest.refresh());
    await act(async () => loader.waiting[1]!.resolve([]));
    other(0);
    await vi.waitFor(() => expect(badges().at(-1)).toEqual({}));
    expect(badges()).toEqual([{}, { count: 5 }, { count: 9 }, { count: 4 }, {}]);
  });

  it("leaves the badge to the main window", async () => {
    (globalThis.__VORPIN__ as { label?: string }).label = "call-a-b";
    const loader = manualLoader();
    render(<ProjectListSource uid="u1" load={loader.load}><Shown /></ProjectListSource>);
    await act(async () => loader.waiting[0]!.resolve([workspace("w1", 3)]));
    expect(badges()).toEqual([]);
  });
});
