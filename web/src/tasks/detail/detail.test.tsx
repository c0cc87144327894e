import { act, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { ApiError } from "../../app/api/errors.js";
import { RealtimeContext, type RealtimeValue } from "../../app/realtime/context.js";
import type { RealtimeListener } from "../../app/realtime/frames.js";
import { closesLoop, waitChoices, waitingFor } from "../dependencies.js";
import { STAGES, task } from "../testTasks.js";
import { eventSentence, type HistoryWords, type TaskActivityEvent } from "./activityText.js";
import { formatMinutes, parseDurationText } from "./duration.js";
import { useTaskActivity, type ActivityRequests } from "./useTaskActivity.js";

describe("estimates", () => {
  it.each([
    ["1.5h", 90], ["1,5 hours", 90], ["1,5 h", 90], ["90m", 90], ["1h 30m", 90], ["2 hrs", 120], ["45 min", 45], ["25", 25],
    ["", null], ["0", null], ["0h", null], ["soon", null], ["h", null], ["3 days", null],
  ])("%j reads as %j minutes", (text, minutes) => {
    expect(parseDurationText(text)).toBe(minutes);
  });

  it.each([[90, "1h 30m"], [120, "2h"], [45, "45m"]])("%i minutes show as %s", (minutes, text) => {
    expect(formatMinutes(minutes)).toBe(text);
  });
});

describe("waits", () => {
  // 3 waits for 2, 2 waits for 1; 4 waits for nothing.
  const [t1, t2, t3, t4] = [task(1), task(2), task(3), task(4)];
  t2.depends_on = [t1.id];
  t3.depends_on = [t2.id];
  const all = [t1, t2, t3, t4];

  it("finds every task waiting directly or through others", () => {
    expect([...waitingFor(all, t1.id)].sort()).toEqual([t2.id, t3.id].sort());
  });

  it.each([
    ["itself", t1, t1, true],
    ["a task that waits for it through another (a loop of three)", t1, t3, true],
    ["a task that waits for it directly", t2, t3, true],
    ["a task it already follows", t3, t1, false],
    ["an unrelated task", t1, t4, false],
  ])("refuses a wait for %s only when it closes a loop", (_, from, to, loop) => {
    expect(closesLoop(all, from.id, to.id)).toBe(loop);
  });

  it("offers neither itself, what it waits for, nor what waits for it", () => {
    expect(waitChoices(all, t2).map((t) => t.number)).toEqual([4]);
  });
});

describe("history sentences", () => {
  const me = "p-me";
  const words: HistoryWords = {
    meId: me,
    people: [{ user_id: "p-sam", name: "Sam Lee", avatar_url: null, kind: "person", time_zone: "UTC" }],
    stages: STAGES,
    labels: [{ id: "l1", name: "docs", color: "mint" }],
    tasks: [task(7)],
    spaces: [{ id: "sp1", name: "Launch" }],
  };
  const ev = (kind: string, detail: Record<string, unknown> = {}, actor = "p-sam"): TaskActivityEvent => ({ id: "e", kind, actor_id: actor, actor_name: "Sam Lee", at: "", detail });
  it.each([
    [ev("created"), "made this task"],
    [ev("title", { from: "Old" }), "renamed it from \u201cOld\u201d"],
    [ev("assignee", { to: "p-sam" }), "took it"],
    [ev("assignee", { to: me }), "gave it to you"],
    [ev("assignee", { from: "p-gone", to: null }), "took it off someone who has left"],
    [ev("stage", { to: "s-done" }), "marked it done"],
    [ev("stage", { to: "s-doing" }), "moved it to Doing"],
    [ev("stage", { to: "gone" }), "moved it to another stage"],
    [ev("priority", { to: "high" }), "set the priority to High"],
    [ev("due", { to: null }), "removed the due date"],
    [ev("depends_on", { added: [task(7).id], removed: [] }), "made it wait for #7"],
    [ev("depends_on", { added: [], removed: ["x"] }), "stopped it waiting for a deleted task"],
    [ev("depends_on", { added: ["x"], removed: ["y"] }), "changed what it waits for"],
    [ev("labels", { added: ["l1", "l9"], removed: [] }), "added the label docs, a removed label"],
    [ev("sub_project", { to: "sp1" }), "moved it to Launch"],
    [ev("sub_project", { to: null }), "moved it back to the workspace"],
    [ev("fields"), "changed a field"],
    [ev("something new"), "changed it"],
  ])("%o reads %j", (event, sentence) => {
    expect(eventSentence(event, words)).toBe(sentence);
  });
});

describe("a task's comments", () => {
  const comment = (id: string) => ({ id, body: id, author_id: "p-me", author_name: "Me", author_kind: "person", author_avatar: null, created_at: "2030-01-01T00:00:0" + id + "Z", files: [] });
  let listeners: RealtimeListener[] = [];
  const realtime: RealtimeValue = {
    connected: true,
    onlineIn: () => [],
    subscribe: (l) => {
      listeners.push(l);
      return () => (listeners = listeners.filter((x) => x !== l));
    },
    send: () => {},
  };
  const wrapper = ({ children }: { children: ReactNode }) => <RealtimeContext.Provider value={realtime}>{children}</RealtimeContext.Provider>;
  function requests(deleteStatus: number | null): ActivityRequests & { sent: string[] } {
    const sent: string[] = [];
    return {
      sent,
      get: async <T,>(path: string) => (path.includes("/comments") ? { comments: [comment("1"), comment("2"), comment("3")] } : { events: [], next: null }) as T,
      post: async <T,>(path: string) => {
        sent.push(path);
        return {} as T;
      },
      remove: async (path) => {
        sent.push("DELETE " + path);
        if (deleteStatus !== null) throw new ApiError(deleteStatus, "failed", deleteStatus === 500 ? "" : "No.");
      },
    };
  }

  it.each([
    ["answered 500: it comes back in its place, with a sentence", 500, ["1", "2", "3"], "That comment could not be deleted. It is back."],
    ["answered with the service's reason: that reason", 403, ["1", "2", "3"], "No."],
    ["already gone (404): it stays gone", 404, ["1", "3"], null],
    ["accepted: it stays gone", null, ["1", "3"], null],
  ])("a delete %s", async (_, status, left, problem) => {
    const service = requests(status);
    const { result } = renderHook(() => useTaskActivity("t1", () => null, service), { wrapper });
    await waitFor(() => expect(result.current.comments).toHaveLength(3));
    let answer: string | null = "unset";
    await act(async () => {
      answer = await result.current.deleteComment("2");
    });
    expect(service.sent).toEqual(["DELETE /comments/2"]);
    expect(result.current.comments.map((c) => c.id)).toEqual(left);
    expect(answer).toBe(problem);
  });

  it("adds and removes comments from realtime frames of this task only", async () => {
    const service = requests(null);
    const { result } = renderHook(() => useTaskActivity("t1", () => null, service), { wrapper });
    await waitFor(() => expect(result.current.comments).toHaveLength(3));
    act(() => {
      for (const l of listeners) {
        l({ type: "task.comment", task_id: "t1", comment: comment("4") });
        l({ type: "task.comment", task_id: "t1", comment: comment("4") });
        l({ type: "task.comment", task_id: "other", comment: comment("5") });
        l({ type: "task.comment_deleted", task_id: "t1", comment_id: "1" });
      }
    });
    expect(result.current.comments.map((c) => c.id)).toEqual(["2", "3", "4"]);
  });
});
