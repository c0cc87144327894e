import { cleanup, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CommandPalette, PALETTE_PLACEHOLDER, QUICK_CREATE_EVENT } from "./CommandPalette.js";
import { renderChrome, stubService, where } from "./testSupport.js";

configure({ asyncUtilTimeout: 10_000 });

// Twenty open tasks whose numbers start with 12, and a finished task 12.
const tasks = [
  { id: "t12", number: 12, title: "Plan the launch", stage_id: "done" },
  ...Array.from({ length: 20 }, (_, i) => ({ id: "t" + (1200 + i), number: 1200 + i, title: "Item " + i, stage_id: "todo" })),
];
let requests: string[];

beforeEach(() => {
  requests = stubService((path) =>
    path.startsWith("/projects/ab12cd34-team/tasks") ? { stages: [{ id: "todo" }, { id: "done", is_done: true }], tasks } : {},
  );
});
afterEach(cleanup);

function palette() {
  renderChrome(<CommandPalette projectKey="ab12cd34-team" />, { path: "/p/ab12cd34-team/home" });
}
const ctrlK = () => fireEvent.keyDown(window, { key: "k", ctrlKey: true });
const field = () => screen.getByRole("combobox", { name: PALETTE_PLACEHOLDER });
const options = () => screen.queryAllByRole("option").map((o) => o.textContent);

describe("CommandPalette", { timeout: 30_000 }, () => {
  it("toggles with Ctrl or Cmd + K and loads the workspace's tasks", async () => {
    palette();
    expect(screen.queryByRole("dialog")).toBeNull();
    ctrlK();
    expect(screen.getByRole("dialog", { name: "Go to or do" })).toBeTruthy();
    await waitFor(() => expect(requests).toContain("/projects/ab12cd34-team/tasks?scope=all"));
    ctrlK();
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.keyDown(window, { key: "K", metaKey: true });
    expect(screen.getByRole("dialog", { name: "Go to or do" })).toBeTruthy();
  });

  it("shows task 12 first for #12 and never more than eight tasks", async () => {
    palette();
    ctrlK();
    fireEvent.change(field(), { target: { value: "#12" } });
    await waitFor(() => expect(options()[0]).toBe("#12 Plan the launchdone"));
    expect(options()).toHaveLength(8);
    expect(options()[1]).toBe("#1219 Item 19");
  });

  it("moves with the arrow keys and opens the chosen task with Enter", async () => {
    palette();
    ctrlK();
    fireEvent.change(field(), { target: { value: "12" } });
    await waitFor(() => expect(options()).toHaveLength(8));
    fireEvent.keyDown(field(), { key: "ArrowDown" });
    fireEvent.keyDown(field(), { key: "ArrowUp" });
    fireEvent.keyDown(field(), { key: "ArrowUp" });
    expect(screen.getByRole("option", { selected: true }).textContent).toBe("#1213 Item 13");
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(where()).toBe("/p/ab12cd34-team/tasks?task=t1213");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("runs actions: pages by address, new task by event, shortcuts in place", () => {
    const created = vi.fn();
    window.addEventListener(QUICK_CREATE_EVENT, created);
    palette();
    ctrlK();
    fireEvent.change(field(), { target: { value: "late" } });
    fireEvent.click(screen.getByRole("option", { name: "Late tasks" }));
    expect(where()).toBe("/p/ab12cd34-team/tasks?view=list&when=late");

    ctrlK();
    fireEvent.change(field(), { target: { value: "new" } });
    fireEvent.keyDown(field(), { key: "Enter" });
    expect((created.mock.calls[0]![0] as CustomEvent).detail).toEqual({ projectKey: "ab12cd34-team" });
    window.removeEventListener(QUICK_CREATE_EVENT, created);

    ctrlK();
    fireEvent.change(field(), { target: { value: "nothing like this" } });
    expect(screen.getByText("Nothing matches.")).toBeTruthy();
  });

  it("shows the shortcuts on ? outside fields and dialogs only", () => {
    palette();
    const input = document.body.appendChild(document.createElement("input"));
    fireEvent.keyDown(input, { key: "?" });
    expect(screen.queryByRole("dialog", { name: "Keyboard shortcuts" })).toBeNull();
    ctrlK();
    fireEvent.keyDown(document.body, { key: "?" });
    expect(screen.queryByRole("dialog", { name: "Keyboard shortcuts" })).toBeNull();
    ctrlK();
    fireEvent.keyDown(document.body, { key: "?" });
    const dialog = screen.getByRole("dialog", { name: "Keyboard shortcuts" });
    expect(within(dialog).getByText("Go to a task or page, or start something")).toBeTruthy();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    input.remove();
  });
});
