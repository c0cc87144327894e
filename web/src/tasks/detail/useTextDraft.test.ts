import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useTextDraft, type TextDraft } from "./useTextDraft.js";

/** A save whose answers the test gives, one per call. */
function service() {
  const sent: [string, TextDraft][] = [];
  const answers: ((ok: boolean) => void)[] = [];
  const save = (id: string, d: TextDraft) => {
    sent.push([id, d]);
    return new Promise<boolean>((resolve) => answers.push(resolve));
  };
  const answer = async (ok: boolean) => {
    await act(async () => answers.shift()!(ok));
  };
  return { sent, save, answer };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the title and notes draft", () => {
  it("keeps the typed text on screen while it is sent, and drops it once the service has it", async () => {
    const s = service();
    const { result } = renderHook(() => useTextDraft("t1", s.save));
    act(() => result.current.edit({ title: "New name", notes: "" }));
    act(() => void vi.advanceTimersByTime(799));
    expect(s.sent).toEqual([]);
    act(() => void vi.advanceTimersByTime(1));
    expect(s.sent).toEqual([["t1", { title: "New name", notes: "" }]]);
    expect(result.current.draft?.title).toBe("New name");
    // A blur while it is on its way sends nothing twice.
    act(() => result.current.flush());
    expect(s.sent).toHaveLength(1);
    await s.answer(true);
    expect(result.current.draft).toBeNull();
  });

  it("keeps a refused text as the draft and sends it again on the next flush", async () => {
    const s = service();
    const { result } = renderHook(() => useTextDraft("t1", s.save));
    act(() => result.current.edit({ title: "Kept", notes: "steps" }));
    act(() => result.current.flush());
    await s.answer(false);
    expect(result.current.draft).toEqual({ title: "Kept", notes: "steps" });
    act(() => result.current.flush());
    expect(s.sent.map(([, d]) => d.title)).toEqual(["Kept", "Kept"]);
  });

  it("keeps text typed while an earlier text is on its way", async () => {
    const s = service();
    const { result } = renderHook(() => useTextDraft("t1", s.save));
    act(() => result.current.edit({ title: "One", notes: "" }));
    act(() => result.current.flush());
    act(() => result.current.edit({ title: "One two", notes: "" }));
    await s.answer(true);
    expect(result.current.draft?.title).toBe("One two");
  });

  it("sends what was typed when the panel goes away within the pause, or moves to another task", () => {
    const s = service();
    const { result, rerender, unmount } = renderHook(({ id }) => useTextDraft(id, s.save), { initialProps: { id: "t1" } });
    act(() => result.current.edit({ title: "For t1", notes: "" }));
    rerender({ id: "t2" });
    expect(result.current.draft).toBeNull();
    act(() => result.current.edit({ title: "For t2", notes: "" }));
    unmount();
    expect(s.sent.map(([id, d]) => id + ":" + d.title)).toEqual(["t1:For t1", "t2:For t2"]);
  });
});
