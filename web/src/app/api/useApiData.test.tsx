import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ApiError, GENERIC_MESSAGE } from "./errors.js";
import { useApiData } from "./useApiData.js";

interface Pending<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

function pending<T>(): Pending<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

/** A loader per parameter whose answers the test hands out in any order. */
function loaders() {
  const calls: { param: string; answer: Pending<string> }[] = [];
  const load = (param: string) => {
    const answer = pending<string>();
    calls.push({ param, answer });
    return answer.promise;
  };
  return { calls, load };
}

function mount(load: (param: string) => Promise<string>, param: string) {
  return renderHook(({ p }) => useApiData(() => load(p), [p]), { initialProps: { p: param } });
}

describe("useApiData", () => {
  it("keeps only the newest load when an older answer comes last", async () => {
    const { calls, load } = loaders();
    const view = mount(load, "a");
    view.rerender({ p: "b" });
    await act(async () => calls[1]!.answer.resolve("data of b"));
    await act(async () => calls[0]!.answer.resolve("data of a"));
    expect(view.result.current).toMatchObject({ data: "data of b", error: null, loading: false });
  });

  it("stays loading until the newest load ends, whatever older ones do", async () => {
    const { calls, load } = loaders();
    const view = mount(load, "a");
    view.rerender({ p: "b" });
    await act(async () => calls[0]!.answer.reject(new ApiError(500, "internal", "a failed")));
    expect(view.result.current).toMatchObject({ data: undefined, error: null, loading: true });
    await act(async () => calls[1]!.answer.resolve("b"));
    expect(view.result.current.loading).toBe(false);
  });

  it("keeps the data through a reload, also a failed one, of the same parameters", async () => {
    const { calls, load } = loaders();
    const view = mount(load, "a");
    await act(async () => calls[0]!.answer.resolve("first"));
    act(() => view.result.current.reload());
    expect(view.result.current).toMatchObject({ data: "first", loading: true });
    const refused = new ApiError(403, "forbidden", "Not yours.");
    await act(async () => calls[1]!.answer.reject(refused));
    expect(view.result.current).toMatchObject({ data: "first", error: refused, loading: false });
    act(() => view.result.current.reload());
    await act(async () => calls[2]!.answer.resolve("second"));
    expect(view.result.current).toMatchObject({ data: "second", error: null });
  });

  it("drops the old parameters' data when the load for new ones fails", async () => {
    const { calls, load } = loaders();
    const view = mount(load, "a");
    await act(async () => calls[0]!.answer.resolve("data of a"));
    view.rerender({ p: "b" });
    expect(view.result.current).toMatchObject({ data: "data of a", loading: true });
    const missing = new ApiError(404, "not_found", "Gone.");
    await act(async () => calls[1]!.answer.reject(missing));
    expect(view.result.current).toMatchObject({ data: undefined, error: missing, loading: false });

    // A reload that fails again must not bring anything back either.
    act(() => view.result.current.reload());
    expect(calls[2]!.param).toBe("b");
    await act(async () => calls[2]!.answer.reject(missing));
    expect(view.result.current.data).toBeUndefined();
  });

  it("reloads with the newest loader and turns other failures into a generic ApiError", async () => {
    const { calls, load } = loaders();
    const view = mount(load, "a");
    view.rerender({ p: "b" });
    await act(async () => calls[1]!.answer.reject(new TypeError("x is undefined")));
    const error = view.result.current.error!;
    expect(error).toBeInstanceOf(ApiError);
    expect([error.status, error.code, error.message]).toEqual([0, "error", GENERIC_MESSAGE]);
    act(() => view.result.current.reload());
    expect(calls.map((call) => call.param)).toEqual(["a", "b", "b"]);
  });

  it("catches a loader that throws before returning a promise", async () => {
    const view = renderHook(() =>
      useApiData<string>(() => {
        throw new ApiError(400, "bad_request", "No.");
      }, []),
    );
    await waitFor(() => expect(view.result.current.error?.code).toBe("bad_request"));
  });
});
