import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../../app/api/errors.js";
import { NOT_SAVED, useSaveState } from "./useSaveState.js";

/** A change whose answer the test gives. */
function change() {
  let refuse!: (e: unknown) => void;
  const work = new Promise<never>((_, reject) => (refuse = reject));
  return { work, refuse };
}

describe("the panel's save state", () => {
  it("shows a refusal while the panel is open, and tells of one that comes after it closed", async () => {
    const gone = vi.fn();
    const { result, unmount } = renderHook(() => useSaveState(gone));
    const open = change();
    let answer: Promise<unknown>;
    act(() => void (answer = result.current.track(open.work)));
    await act(async () => {
      open.refuse(new ApiError(400, "bad_request", "title has 1 to 200 characters."));
      await answer;
    });
    expect(result.current.state).toEqual({ kind: "error", message: "title has 1 to 200 characters." });
    expect(gone).not.toHaveBeenCalled();

    // Left a field, then closed: the answer comes to a panel that is gone.
    const late = change();
    const tracked = result.current.track(late.work);
    unmount();
    late.refuse(new Error("network"));
    await tracked;
    expect(gone.mock.calls).toEqual([[NOT_SAVED]]);
  });
});
