import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastProvider } from "../../app/ui/toast.js";
import { STAGES } from "../testTasks.js";

const SPACE = "5ace0000-0000-4000-8000-00000000000a";
const posts: { path: string; body: Record<string, unknown> }[] = [];

vi.mock("../../app/api/request.js", () => ({
  apiRequest: async () => ({ stages: STAGES, people: [{ user_id: "p-me", name: "Mina Park", avatar_url: null, kind: "person", time_zone: "UTC" }], labels: [] }),
  apiPost: async (path: string, body: Record<string, unknown>) => {
    posts.push({ path, body });
    return { task: { id: "t-new", number: 7, title: body.title } };
  },
}));
vi.mock("../../app/accounts/index.js", () => ({ useAuth: () => ({ state: { status: "signedIn", me: { id: "p-me", name: "Mina Park" } } }) }));

const { QuickAddTaskDialog } = await import("./QuickAddTaskDialog.js");

function Where() {
  const at = useLocation();
  return <output aria-label="address">{at.pathname + at.search}</output>;
}

function show(scope: string, close = vi.fn()) {
  render(
    <MemoryRouter initialEntries={["/p/ab12/tasks"]}>
      <ToastProvider>
        <QuickAddTaskDialog projectKey="ab12" scope={scope} seed={{}} close={close} />
        <Where />
      </ToastProvider>
    </MemoryRouter>,
  );
  return close;
}

beforeEach(() => {
  posts.length = 0;
});
afterEach(cleanup);

describe("quick add", () => {
  it.each([
    ["inside a Space makes the task there, and opens it in that Space", SPACE, `?scope=${SPACE}`, SPACE, `/p/ab12/tasks?task=t-new&scope=${SPACE}`],
    ["in the Main area sends no Space", "main", "", undefined, "/p/ab12/tasks?task=t-new"],
    ["across everything sends no Space", "all", "", undefined, "/p/ab12/tasks?task=t-new"],
  ])("%s", async (_, scope, query, space, opened) => {
    const close = show(scope);
    const line = screen.getByLabelText("What needs doing?");
    // The workspace's lists come in first.
    await act(async () => {});
    fireEvent.change(line, { target: { value: "Call the printer !high" } });
    fireEvent.keyDown(line, { key: "Enter", shiftKey: true });
    await waitFor(() => expect(close).toHaveBeenCalled());
    expect(posts).toHaveLength(1);
    expect(posts[0]!.path).toBe("/projects/ab12/tasks" + query);
    expect(posts[0]!.body.sub_project_id).toBe(space);
    expect(posts[0]!.body).toMatchObject({ title: "Call the printer", priority: "high", assignee_id: "p-me" });
    await waitFor(() => expect(screen.getByLabelText("address").textContent).toBe(opened));
  });

  it("sends nothing without a title", async () => {
    const close = show(SPACE);
    const line = screen.getByLabelText("What needs doing?");
    fireEvent.change(line, { target: { value: "!high tomorrow" } });
    fireEvent.keyDown(line, { key: "Enter" });
    expect((await screen.findByRole("alert")).textContent).toBe("Say what needs doing.");
    expect(posts).toHaveLength(0);
    expect(close).not.toHaveBeenCalled();
  });
});
