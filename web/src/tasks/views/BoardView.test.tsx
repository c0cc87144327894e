import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastProvider } from "../../app/ui/toast.js";
import { list } from "../testTasks.js";

const sent: { method: string; path: string; body: unknown }[] = [];
const reload = vi.fn();
let isOwner = false;

vi.mock("../../app/api/request.js", () => {
  const record = (method: string) => async (path: string, body?: unknown) => {
    sent.push({ method, path, body });
    return {};
  };
  return { apiPost: record("POST"), apiPatch: record("PATCH"), apiRequest: record("REQUEST") };
});
vi.mock("../provider/TasksProvider.js", () => {
  const data = list([]);
  return {
    useTasks: () => ({
      data, everything: data.tasks, projectKey: "w1", reload, edit: () => {}, me: { id: "me" }, isOwner,
      filters: { order: null }, person: () => null,
    }),
  };
});

const { BoardView } = await import("./BoardView.js");

beforeEach(() => {
  sent.length = 0;
  reload.mockClear();
});
afterEach(cleanup);

describe("the board's stages editor", () => {
  it.each([
    ["a manager", true],
    ["a member", false],
  ])("offers Edit stages to %s only when they can manage", (_who, manages) => {
    isOwner = manages;
    render(<ToastProvider><BoardView /></ToastProvider>);
    expect(screen.getByText("Drag a card to move it. Everyone sees it move live.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Edit stages" }) !== null).toBe(manages);
  });

  it("opens the stages editor in its own dialog, saves a new stage there and reloads the board", async () => {
    isOwner = true;
    render(<ToastProvider><BoardView /></ToastProvider>);
    fireEvent.click(screen.getByRole("button", { name: "Edit stages" }));
    const dialog = await screen.findByRole("dialog", { name: "Edit stages" });
    expect(within(dialog).getByLabelText("Name of Doing")).toBeTruthy();
    expect(within(dialog).getByText("Last")).toBeTruthy();

    fireEvent.change(within(dialog).getByLabelText("New stage"), { target: { value: "Review" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Add" }));
    await waitFor(() => expect(reload).toHaveBeenCalled());
    expect(sent).toEqual([{ method: "POST", path: "/projects/w1/stages", body: { name: "Review" } }]);

    fireEvent.click(within(dialog).getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
