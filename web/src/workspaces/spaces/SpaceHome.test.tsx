import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installManualClock } from "../../app/api/testSupport.js";
import { accountsModule, fakeAccounts, me } from "../../app/signin/fakeAccounts.js";
import { WorkspaceHomeRoute } from "../home/WorkspaceHomeRoute.js";
import { renderScreen } from "../screenTestSupport.js";
import { fakeRealtime, json } from "../testSupport.js";

const fake = vi.hoisted(() => ({ current: null as unknown as ReturnType<typeof fakeAccounts> }));
vi.mock("../../app/accounts/index.js", async (importOriginal) => accountsModule(() => fake.current, importOriginal as never));

beforeEach(() => {
  fake.current = fakeAccounts();
  fake.current.state = { status: "signedIn", uid: "uid-ann", me };
});
afterEach(cleanup);

const entry = (n: number) => ({ id: "a" + n, summary: "Change " + n, actor: n % 2 ? "Ann Lee" : null, created_at: "2026-06-05T10:00:00Z" });

const home = (activity: ReturnType<typeof entry>[]) => ({
  space: {
    id: "sp1", name: "Launch", color: "mint", purpose: "", brief: "", outcome: "", owner_id: null, target_at: null, state: "active",
    access_mode: "project", archived_at: null, boards: 0, task_prefix: "", chat_background: null,
  },
  stats: { open: 1, done: 1, overdue: 0, blocked: 0 },
  unread: 0,
  preference: { favourite: false, following: false, notifications: "activity" },
  can_manage: false, can_edit: false, attention: [], decisions: [], activity, milestones: [], followers: [], meetings: [], watchers: [],
  agent_briefs: [], channel_id: null, chat_background: null,
});

// The newest first: a0 … a29 on the home, then older pages.
const firstPage = Array.from({ length: 30 }, (_, i) => entry(i));

function open() {
  const realtime = fakeRealtime();
  const calls = renderScreen("/p/ab12cd34-studio/home?scope=sp1", <WorkspaceHomeRoute />, {
    routes: (method, route) => {
      if (method === "GET" && route === "/spaces/sp1") return json(home(firstPage));
      // The service may repeat the boundary entry; it must not show twice.
      if (method === "GET" && route === "/spaces/sp1/activity?before=a29") return json({ activity: [entry(29), entry(30), entry(31)] });
      return undefined;
    },
  }, { realtime });
  return { calls, realtime };
}

const homeLoads = (calls: { method: string; path: string }[]) => calls.filter((c) => c.method === "GET" && c.path === "/spaces/sp1").length;

describe("a Space's home", () => {
  it("reloads once, 600 ms after the last of a run of this workspace's events", async () => {
    const clock = installManualClock();
    try {
      const { calls, realtime } = open();
      await screen.findByRole("heading", { name: "Launch" });
      expect(homeLoads(calls)).toBe(1);
      for (let i = 0; i < 5; i++) {
        act(() => {
          realtime.emit({ type: "message.created", project_id: "w1" });
          realtime.emit({ type: "task.changed", project_id: "elsewhere" });
          clock.advance(400);
        });
      }
      // Each event restarts the wait: 2 seconds of events, still one load.
      expect(homeLoads(calls)).toBe(1);
      act(() => clock.advance(199));
      expect(homeLoads(calls)).toBe(1);
      act(() => clock.advance(1));
      await waitFor(() => expect(homeLoads(calls)).toBe(2));
      act(() => clock.advance(5000));
      expect(homeLoads(calls)).toBe(2);
    } finally {
      clock.restore();
    }
  });

  it("appends older activity from before the last entry, without repeats", async () => {
    const { calls } = open();
    await screen.findByText("Change 29");
    fireEvent.click(screen.getByRole("button", { name: "Load older activity" }));
    await screen.findByText("Change 31");
    expect(calls.filter((c) => c.path.startsWith("/spaces/sp1/activity")).map((c) => c.path)).toEqual(["/spaces/sp1/activity?before=a29"]);
    expect(screen.getAllByText("Change 29")).toHaveLength(1);
    const shown = screen.getByRole("heading", { name: "Recent activity" }).parentElement!.querySelectorAll("li");
    expect([...shown].slice(-3).map((li) => li.firstChild?.textContent)).toEqual(["Change 29", "Change 30", "Change 31"]);
    expect(screen.getAllByText(/^The team · /).length).toBeGreaterThan(0);
  });
});
