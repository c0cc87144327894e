import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installManualClock } from "../app/api/testSupport.js";
import { setCurrentCallMeeting } from "../app/chrome/currentCall.js";
import { RealtimeContext } from "../app/realtime/context.js";
import { accountsModule, fakeAccounts, me } from "../app/signin/fakeAccounts.js";
import { LiveMeetingsBanner, MEETINGS_EVERY_MS } from "./LiveMeetingsBanner.js";
import { type Call, fakeRealtime, json, stubService } from "./testSupport.js";

const fake = vi.hoisted(() => ({ current: null as unknown as ReturnType<typeof fakeAccounts> }));
vi.mock("../app/accounts/index.js", async (importOriginal) => accountsModule(() => fake.current, importOriginal as never));

let clock: ReturnType<typeof installManualClock>;
let calls: Call[];
let pending: ((answer: Response | "offline") => void)[];

const minutesAgo = (n: number) => new Date(clock.now() - n * 60_000).toISOString();
const list = () => ({
  coming: [
    { id: "m1", title: "Stand-up", started_at: minutesAgo(5), ended_at: null, sub_project_id: "5ace0000-0000-4000-8000-00000000000a" },
    { id: "m2", title: "Retro", started_at: minutesAgo(30), ended_at: minutesAgo(1), sub_project_id: null },
    { id: "m3", title: "Not started", started_at: null, ended_at: null },
    { id: "m4", title: "Not invited", started_at: minutesAgo(2), ended_at: null },
    { id: "m5", title: "Open here", started_at: minutesAgo(2), ended_at: null },
    { id: "m6", title: "Planning", started_at: minutesAgo(2), ended_at: null, sub_project_id: null },
  ],
  live_meeting_ids: ["m1", "m2", "m3", "m5", "m6"],
});

beforeEach(() => {
  fake.current = fakeAccounts();
  fake.current.state = { status: "signedIn", uid: "uid-ann", me };
  clock = installManualClock();
  pending = [];
  calls = stubService(() => new Promise((resolve) => pending.push(resolve)));
});
afterEach(() => {
  cleanup();
  clock.restore();
});

function show(realtime = fakeRealtime(), path = "/p/ab12cd34/meetings/m5", scope?: string) {
  render(
    <RealtimeContext.Provider value={realtime}>
      <MemoryRouter initialEntries={[path]}>
        <LiveMeetingsBanner projectKey="ab12cd34" scope={scope} />
      </MemoryRouter>
    </RealtimeContext.Provider>,
  );
  return realtime;
}

async function answer(with_: Response | "offline") {
  await waitFor(() => expect(pending.length).toBeGreaterThan(0));
  await act(async () => pending.shift()!(with_));
}

describe("LiveMeetingsBanner", () => {
  it("shows the started, unended meetings the person is invited to, except the one open", async () => {
    show();
    await answer(json(list()));
    const titles = (await screen.findAllByText("Live now · You’re invited")).map((note) => note.previousSibling?.textContent);
    expect(titles).toEqual(["Stand-up", "Planning"]);
    const links = screen.getAllByRole("link", { name: "Join meeting" }).map((link) => link.getAttribute("href"));
    expect(links).toEqual(["/p/ab12cd34/meetings/m1?scope=5ace0000-0000-4000-8000-00000000000a", "/p/ab12cd34/meetings/m6?scope=main"]);
    expect(calls[0]!.path).toBe("/projects/ab12cd34/meetings?view=mine&scope=all");
  });

  it("does not offer the meeting whose call this page is in", async () => {
    setCurrentCallMeeting("m6");
    try {
      show();
      await answer(json(list()));
      const titles = (await screen.findAllByText("Live now · You’re invited")).map((note) => note.previousSibling?.textContent);
      expect(titles).toEqual(["Stand-up"]);
    } finally {
      setCurrentCallMeeting(null);
    }
  });

  it("never loads twice at once: asks during a load make one more load after it", async () => {
    const realtime = show(fakeRealtime(), "/p/ab12cd34/home", "5ace0000-0000-4000-8000-00000000000a");
    await waitFor(() => expect(calls).toHaveLength(1));
    act(() => {
      clock.advance(MEETINGS_EVERY_MS);
      realtime.emit({ type: "meeting.changed" });
      realtime.emit({ type: "call.state" });
      realtime.emit({ type: "connected" });
      window.dispatchEvent(new Event("focus"));
    });
    expect(calls).toHaveLength(1);
    await answer(json(list()));
    await waitFor(() => expect(calls).toHaveLength(2));
    await answer(json(list()));
    act(() => realtime.emit({ type: "task.changed" }));
    expect(calls).toHaveLength(2);
    expect(calls.map((c) => c.path)).toEqual([
      "/projects/ab12cd34/meetings?view=mine&scope=5ace0000-0000-4000-8000-00000000000a",
      "/projects/ab12cd34/meetings?view=mine&scope=5ace0000-0000-4000-8000-00000000000a",
    ]);
  });

  it("loads every 15 seconds and shows nothing after a failed load", async () => {
    show(fakeRealtime(), "/p/ab12cd34/home");
    await answer(json(list()));
    expect(await screen.findByText("Stand-up")).toBeTruthy();
    act(() => clock.advance(MEETINGS_EVERY_MS - 1));
    expect(calls).toHaveLength(1);
    act(() => clock.advance(1));
    await answer("offline");
    await waitFor(() => expect(screen.queryByText("Stand-up")).toBeNull());
    expect(calls).toHaveLength(2);
  });
});
