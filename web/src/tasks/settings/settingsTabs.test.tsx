import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ToastProvider } from "../../app/ui/toast.js";
import { list, STAGES } from "../testTasks.js";
import type { TaskListData } from "../types.js";

const sent: { method: string; path: string; body: unknown }[] = [];
const reload = vi.fn();
let data: TaskListData;

vi.mock("../../app/api/request.js", () => {
  const record = (method: string) => async (path: string, body?: unknown) => {
    sent.push({ method, path, body });
    return path.endsWith("/recurring") && method === "GET" ? { recurring: [] } : {};
  };
  return {
    apiPost: record("POST"), apiPatch: record("PATCH"), apiPut: record("PUT"), apiDelete: record("DELETE"),
    apiRequest: async (path: string, init?: { method?: string; body?: string }) => {
      sent.push({ method: init?.method ?? "GET", path, body: init?.body ? JSON.parse(init.body) : undefined });
      return { recurring: [], automations: [] };
    },
  };
});
vi.mock("../provider/TasksProvider.js", () => ({
  useTasks: () => ({
    data, everything: data.tasks, projectKey: "w1", reload, edit: () => {}, me: { id: "me" },
    person: (id: string) => data.people.find((p) => p.user_id === id) ?? null,
  }),
}));

const { LabelsTab } = await import("./LabelsTab.js");
const { SectionsTab } = await import("./SectionsTab.js");
const { RepeatingTab } = await import("./RepeatingTab.js");

const changes = () => sent.filter((r) => r.method !== "GET");

beforeEach(() => {
  sent.length = 0;
  data = list([], { labels: [{ id: "l1", name: "Cyber", color: "vor" }] });
});

describe("task settings tabs", () => {
  it("sends nothing for a label renamed to nothing, and puts its name back", async () => {
    render(<ToastProvider><LabelsTab /></ToastProvider>);
    const name = screen.getByLabelText("Name of Cyber") as HTMLInputElement;
    fireEvent.change(name, { target: { value: "   " } });
    fireEvent.blur(name);
    expect(changes()).toEqual([]);
    expect(name.value).toBe("Cyber");
    fireEvent.change(name, { target: { value: "Cyber week" } });
    fireEvent.blur(name);
    await waitFor(() => expect(changes()).toEqual([{ method: "PATCH", path: "/labels/l1", body: { name: "Cyber week", color: "vor" } }]));
    expect(reload).toHaveBeenCalled();
  });

  it("offers removing a stage only while two stages besides the last exist, and never for the last", () => {
    const { unmount } = render(<SectionsTab />);
    expect(screen.getByRole("button", { name: "Remove To do" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Remove Done" })).toBeNull();
    unmount();
    data = list([], { stages: [STAGES[0]!, STAGES[2]!] });
    render(<SectionsTab />);
    expect(screen.queryByRole("button", { name: /^Remove/ })).toBeNull();
    expect(screen.getByText("Last")).toBeTruthy();
  });

  it("sends a weekly schedule chosen for Sunday as weekday 6, with no day of the month", async () => {
    render(<RepeatingTab onOpenTask={() => {}} />);
    fireEvent.change(screen.getByLabelText("Title"), { target: { value: "Weekly report" } });
    fireEvent.change(screen.getByLabelText("Weekday"), { target: { value: "6" } });
    fireEvent.click(screen.getByRole("button", { name: "Add repeating task" }));
    await waitFor(() => expect(changes()).toEqual([{
      method: "POST", path: "/projects/w1/recurring", body: { title: "Weekly report", every: "week", weekday: 6, day_of_month: null, assignee_id: null },
    }]));
  });
});
