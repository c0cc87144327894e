import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastProvider } from "../../app/ui/toast.js";
import { list, task } from "../testTasks.js";
import type { Task } from "../types.js";

let settings: unknown;
const update = vi.fn(async (_id: string, _patch: Partial<Task>) => ({}));

vi.mock("../../workspaces/index.js", () => ({ useProject: () => ({ view: { task_settings: settings }, reload: () => {} }) }));
vi.mock("../provider/TasksProvider.js", () => {
  const data = list([]);
  return {
    useTasks: () => ({
      data, everything: [], me: { id: "me" }, update, move: vi.fn(), moveScope: vi.fn(), projectKey: "w1",
      find: () => null, person: () => null, subsystems: ["Design"], doneStages: new Set(["s-done"]),
    }),
  };
});

const { TaskFields } = await import("./TaskFields.js");

beforeEach(() => update.mockClear());
afterEach(cleanup);

describe("the area field of a task", () => {
  it.each([
    ["no name given", undefined, "Subsystem", "For example Power or Airframe"],
    ["a name and examples", { area_label: " Workstream ", area_example: "Design or Billing" }, "Workstream", "For example Design or Billing"],
    ["a name without examples", { area_label: "Channel", area_example: "" }, "Channel", "Type a name, or pick one used before"],
  ])("goes by the workspace's name for it: %s", (_, given, label, placeholder) => {
    settings = given;
    render(
      <ToastProvider>
        <TaskFields task={task(1, { subsystem: null })} track={(w) => w} works />
      </ToastProvider>,
    );
    const field = screen.getByLabelText(label) as HTMLInputElement;
    expect(field.placeholder).toBe(placeholder);
    fireEvent.change(field, { target: { value: "  Design " } });
    fireEvent.blur(field);
    expect(update).toHaveBeenCalledWith(task(1).id, { subsystem: "Design" });
  });
});
