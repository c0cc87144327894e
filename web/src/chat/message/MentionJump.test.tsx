import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../app/api/index.js";
import { installManualClock } from "../../app/api/testSupport.js";
import { MentionJump } from "./MentionJump.js";

const request = vi.hoisted(() => vi.fn());
vi.mock("../../app/api/index.js", async (original) => ({ ...(await original<object>()), apiRequest: request }));

const settle = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});

type Place = "above" | "visible" | "below" | "absent";

function bar(place: Place = "absent", top = 100) {
  return render(
    <MentionJump conversationId="c1" ready where={() => place} topSeq={() => top} onJump={() => undefined} tick={0} />,
  );
}

let restore = () => undefined as void;
afterEach(() => {
  cleanup();
  restore();
  request.mockReset();
});

describe("the mention bar", () => {
  it("asks again, less often each time, while the service fails, and shows the mention once it answers", async () => {
    const time = installManualClock();
    restore = time.restore;
    request
      .mockRejectedValueOnce(new ApiError(503, "error", "busy"))
      .mockRejectedValueOnce(new ApiError(0, "offline", "offline"))
      .mockResolvedValueOnce({ mentions: [{ id: "m1", seq: 41 }] });
    bar();
    await settle();
    expect(screen.queryByRole("button")).toBeNull();
    expect(time.pending()).toEqual([1_000]);
    act(() => time.advance(1_000));
    await settle();
    expect(time.pending()).toEqual([2_000]);
    act(() => time.advance(2_000));
    await settle();
    expect(screen.getByRole("button").textContent).toBe("Mentioned above");
    expect(request).toHaveBeenCalledTimes(3);
    expect(time.pending()).toEqual([]);
  });

  it("stops asking once refused, and once the chat closes", async () => {
    const time = installManualClock();
    restore = time.restore;
    request.mockRejectedValueOnce(new ApiError(403, "forbidden", "no"));
    bar();
    await settle();
    expect(time.pending()).toEqual([]);

    request.mockRejectedValueOnce(new ApiError(503, "error", "busy"));
    const { unmount } = bar();
    unmount();
    await settle();
    expect(time.pending()).toEqual([]);
  });

  it.each<[Place, number, string | null]>([
    // Older than the first message on screen is above, loaded or not, whatever the list measured.
    ["absent", 333, "Mentioned above"],
    ["below", 333, "Mentioned above"],
    ["above", 10, "Mentioned above"],
    ["absent", 20, "Jump to mention"],
    ["below", 20, "Jump to mention"],
    ["visible", 333, null],
  ])("a mention of seq 41 %s the view, whose top is seq %i: %s", async (place, top, label) => {
    request.mockResolvedValueOnce({ mentions: [{ id: "m1", seq: 41 }] });
    bar(place, top);
    await settle();
    expect(screen.queryByRole("button")?.textContent ?? null).toBe(label);
  });
});
