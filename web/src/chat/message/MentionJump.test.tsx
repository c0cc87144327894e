import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setClock, type Clock } from "../../app/api/clock.js";
import { ApiError } from "../../app/api/index.js";
import { MentionJump } from "./MentionJump.js";

const request = vi.hoisted(() => vi.fn());
vi.mock("../../app/api/index.js", async (original) => ({ ...(await original<object>()), apiRequest: request }));

// Timers run by hand: each test says when the next one is due.
function manualClock() {
  const due: Array<{ at: number; run: () => void; id: number }> = [];
  let now = 0;
  let next = 1;
  const clock: Clock = {
    now: () => now,
    setTimeout: (run, ms) => (due.push({ at: now + ms, run, id: next }), next++),
    clearTimeout: (id) => void due.splice(0, due.length, ...due.filter((t) => t.id !== id)),
  };
  return {
    clock,
    waits: () => due.map((t) => t.at - now),
    async pass(ms: number) {
      now += ms;
      for (const t of due.filter((x) => x.at <= now)) {
        due.splice(due.indexOf(t), 1);
        await act(async () => t.run());
      }
    },
  };
}

const settle = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});

function bar(ready = true) {
  return render(
    <MentionJump conversationId="c1" ready={ready} where={() => "absent"} oldestShown={100} onJump={() => undefined} tick={0} />,
  );
}

let restore = () => undefined as void;
afterEach(() => {
  restore();
  request.mockReset();
});

describe("the mention bar", () => {
  it("asks again, less often each time, while the service fails, and shows the mention once it answers", async () => {
    const time = manualClock();
    restore = setClock(time.clock);
    request
      .mockRejectedValueOnce(new ApiError(503, "error", "busy"))
      .mockRejectedValueOnce(new ApiError(0, "offline", "offline"))
      .mockResolvedValueOnce({ mentions: [{ id: "m1", seq: 41 }] });
    bar();
    await settle();
    expect(screen.queryByRole("button")).toBeNull();
    expect(time.waits()).toEqual([1_000]);
    await time.pass(1_000);
    await settle();
    expect(time.waits()).toEqual([2_000]);
    await time.pass(2_000);
    await settle();
    expect(screen.getByRole("button").textContent).toBe("Mentioned above");
    expect(request).toHaveBeenCalledTimes(3);
    expect(time.waits()).toEqual([]);
  });

  it("stops asking once refused, and once the chat closes", async () => {
    const time = manualClock();
    restore = setClock(time.clock);
    request.mockRejectedValueOnce(new ApiError(403, "forbidden", "no"));
    bar();
    await settle();
    expect(time.waits()).toEqual([]);

    request.mockRejectedValueOnce(new ApiError(503, "error", "busy"));
    const { unmount } = bar();
    unmount();
    await settle();
    expect(time.waits()).toEqual([]);
  });
});
