import { act, cleanup, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installManualClock } from "../../app/api/testSupport.js";
import { accountsModule, fakeAccounts, me } from "../../app/signin/fakeAccounts.js";
import { renderScreen } from "../screenTestSupport.js";
import { fakeRealtime, json } from "../testSupport.js";
import { WorkspaceHomeRoute } from "./WorkspaceHomeRoute.js";

const fake = vi.hoisted(() => ({ current: null as unknown as ReturnType<typeof fakeAccounts> }));
vi.mock("../../app/accounts/index.js", async (importOriginal) => accountsModule(() => fake.current, importOriginal as never));

beforeEach(() => {
  fake.current = fakeAccounts();
  fake.current.state = { status: "signedIn", uid: "uid-ann", me };
});
afterEach(cleanup);

const overview = {
  tasks: { open: 3, done: 1, overdue: 2, due_week: 3, mine: 1 },
  time: { running: [], minutes_week: 0, by_person: [] },
  people: [{ user_id: "p_ann", name: "Ann Lee", avatar_url: null, kind: "person", role: "owner" }],
  feed: [],
  attention: [],
  days: [],
  files: 0,
  boards: [],
};

function open(path: string) {
  const realtime = fakeRealtime();
  const calls = renderScreen(path, <WorkspaceHomeRoute />, {
    routes: (method, route) => {
      if (method === "GET" && route.endsWith("/overview")) return json(overview);
      if (method === "GET" && route.startsWith("/spaces/")) return json({ space: { id: "sp1", name: "Launch", color: "mint", purpose: "", brief: "", outcome: "", owner_id: null, target_at: null, state: "active", access_mode: "project", archived_at: null, boards: 0, task_prefix: "", chat_background: null }, stats: { open: 0, done: 0, overdue: 0, blocked: 0 }, unread: 0, preference: { favourite: false, following: false, notifications: "activity" }, can_manage: false, can_edit: false, attention: [], decisions: [], activity: [], milestones: [], followers: [], meetings: [], watchers: [], agent_briefs: [], channel_id: null, chat_background: null });
      return undefined;
    },
  }, { realtime });
  return { calls, realtime };
}

const overviewLoads = (calls: { method: string; path: string }[]) => calls.filter((c) => c.path === "/projects/ab12cd34/overview").length;

describe("the workspace home", () => {
  it("reloads the overview once, 1.2 seconds after the first of a burst of task events", async () => {
    const clock = installManualClock();
    try {
      const { calls, realtime } = open("/p/ab12cd34-studio/home?scope=main");
      await screen.findByText("2 tasks are late and 3 due this week.");
      expect(overviewLoads(calls)).toBe(1);
      act(() => {
        for (let i = 0; i < 20; i++) realtime.emit({ type: i % 2 ? "task.changed" : "tasks.reload", project_id: "w1" });
        realtime.emit({ type: "task.changed", project_id: "elsewhere" });
        realtime.emit({ type: "typing", project_id: "w1" });
      });
      act(() => clock.advance(1199));
      expect(overviewLoads(calls)).toBe(1);
      act(() => {
        realtime.emit({ type: "task.deleted", project_id: "w1" });
        clock.advance(1);
      });
      await waitFor(() => expect(overviewLoads(calls)).toBe(2));
      act(() => clock.advance(5000));
      expect(overviewLoads(calls)).toBe(2);
    } finally {
      clock.restore();
    }
  });

  it("shows a Space's home when the scope names one", async () => {
    const { calls } = open("/p/ab12cd34-studio/home?scope=sp1");
    await screen.findByRole("heading", { name: "Launch" });
    expect(overviewLoads(calls)).toBe(0);
  });
});
