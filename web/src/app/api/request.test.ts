import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, GENERIC_MESSAGE, OFFLINE_MESSAGE } from "./errors.js";
import { clearClientEvents, clientEvents } from "./eventLog.js";
import { apiBase } from "./origin.js";
import { apiDelete, apiPatch, apiPost, apiPut, apiRequest } from "./request.js";
import { installManualClock, installSessions, testSession, type ManualClock, type TestSession } from "./testSupport.js";

const CONVERSATION = "5f0c8a7e-1b2c-4d3e-8f90-aabbccddeeff";
const REQUEST_ID = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";

type Call = [url: string, init: RequestInit];

function stubFetch(answer: (url: string, init: RequestInit) => Response | Promise<Response>) {
  const fetch = vi.fn(async (url: string, init: RequestInit) => answer(url, init));
  vi.stubGlobal("fetch", fetch);
  return fetch;
}

function json(status: number, body: unknown, headers: Record<string, string> = {}): Response {
  return new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json", ...headers } });
}

function failure(promise: Promise<unknown>): Promise<ApiError> {
  return promise.then(
    (value) => {
      throw new Error(`expected a failure, got ${JSON.stringify(value)}`);
    },
    (reason: unknown) => reason as ApiError,
  );
}

let tab: TestSession;
let clock: ManualClock & { restore(): void };
let unregister: () => void;

beforeEach(() => {
  clock = installManualClock();
  tab = testSession("user-a", "id-token-a");
  unregister = installSessions(tab);
  clearClientEvents();
  history.replaceState(null, "", `/p/0a1b2c3d-team/chat/${CONVERSATION}`);
});

afterEach(() => {
  unregister();
  clock.restore();
});

describe("what a request sends", () => {
  it.each([
    ["apiPost without a body", () => apiPost("/things"), "POST", undefined],
    ["apiPost with a body", () => apiPost("/things", { a: 1 }), "POST", '{"a":1}'],
    ["apiPut", () => apiPut("/things/1", { b: [2] }), "PUT", '{"b":[2]}'],
    ["apiPatch", () => apiPatch("/things/1", { c: null }), "PATCH", '{"c":null}'],
    ["apiDelete", () => apiDelete("/things/1"), "DELETE", undefined],
    ["apiRequest", () => apiRequest("/things?x=1"), "GET", undefined],
  ])("%s", async (_, call, method, body) => {
    const fetch = stubFetch(() => json(200, {}));
    await call();
    const [url, init] = fetch.mock.calls[0] as Call;
    const headers = new Headers(init.headers);
    expect(url.startsWith(apiBase + "/things")).toBe(true);
    expect(init.method).toBe(method);
    expect(init.body).toBe(body);
    expect(headers.get("Content-Type")).toBe(body === undefined ? null : "application/json");
    expect(headers.get("X-Time-Zone")).toBe(Intl.DateTimeFormat().resolvedOptions().timeZone);
    expect(headers.get("Authorization")).toBe("Bearer id-token-a");
  });

  it("lets the caller's headers win and sends no Authorization without an account", async () => {
    const fetch = stubFetch(() => json(200, {}));
    await apiRequest("/a", { headers: { Authorization: "Bearer other", "X-Time-Zone": "Europe/Oslo" } });
    tab.user = null;
    await apiRequest("/b");
    const first = new Headers((fetch.mock.calls[0] as Call)[1].headers);
    const second = new Headers((fetch.mock.calls[1] as Call)[1].headers);
    expect(first.get("Authorization")).toBe("Bearer other");
    expect(first.get("X-Time-Zone")).toBe("Europe/Oslo");
    expect(second.get("Authorization")).toBeNull();
    expect(second.get("X-Time-Zone")).not.toBeNull();
  });

  it("throws an already aborted signal's reason without sending", async () => {
    const fetch = stubFetch(() => json(200, {}));
    const controller = new AbortController();
    const reason = new Error("left the screen");
    controller.abort(reason);
    await expect(apiRequest("/a", { signal: controller.signal })).rejects.toBe(reason);
    expect(fetch).not.toHaveBeenCalled();
  });
});

describe("answers", () => {
  it("gives undefined for 204 and the parsed body otherwise", async () => {
    stubFetch((url) => (url.endsWith("/empty") ? new Response(null, { status: 204 }) : json(200, { id: 7 })));
    await expect(apiDelete("/empty")).resolves.toBeUndefined();
    await expect(apiRequest("/full")).resolves.toEqual({ id: 7 });
  });

  it.each([
    ["code and message", 404, '{"code":"not_found","message":"That task was deleted."}', "not_found", "That task was deleted."],
    ["code only", 409, '{"code":"conflict","current":3}', "conflict", GENERIC_MESSAGE],
    ["message only", 403, '{"message":"Ask an owner."}', "error", "Ask an owner."],
    ["an HTML page", 502, "<html>Bad gateway</html>", "error", GENERIC_MESSAGE],
    ["no body", 500, "", "error", GENERIC_MESSAGE],
    ["non-string fields", 400, '{"code":5,"message":{"a":1}}', "error", GENERIC_MESSAGE],
  ])("an error with %s", async (_, status, body, code, message) => {
    stubFetch(() => new Response(body, { status }));
    const error = await failure(apiRequest("/x"));
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toBeInstanceOf(Error);
    expect([error.status, error.code, error.message]).toEqual([status, code, message]);
    let parsed: unknown = {};
    try {
      parsed = JSON.parse(body);
    } catch {
      // stays {}
    }
    expect(error.data).toEqual(parsed);
  });

  it("turns a request without an answer into offline", async () => {
    stubFetch(() => Promise.reject(new TypeError("fetch failed")));
    const error = await failure(apiRequest("/x"));
    expect([error.status, error.code, error.message]).toEqual([0, "offline", OFFLINE_MESSAGE]);
  });

  it("signs the tab out on 401 signed_out only", async () => {
    stubFetch((url) => json(401, { code: url.endsWith("/gone") ? "signed_out" : "unauthorized" }));
    expect((await failure(apiRequest("/other"))).code).toBe("unauthorized");
    expect(tab.signOuts).toBe(0);
    expect((await failure(apiRequest("/gone"))).code).toBe("signed_out");
    expect(tab.signOuts).toBe(1);
    expect(clientEvents().map((entry) => entry.event.code)).toEqual(["unauthorized"]);
  });

  it("still throws signed_out when the sign-out itself fails", async () => {
    tab.signOut = () => Promise.reject(new Error("storage gone"));
    stubFetch(() => json(401, { code: "signed_out", message: "Sign in again." }));
    const error = await failure(apiRequest("/me"));
    expect([error.status, error.code, error.message]).toEqual([401, "signed_out", "Sign in again."]);
  });
});

describe("client events of failed requests", () => {
  it("logs a failed message send with its screen, request id and time", async () => {
    stubFetch(() => {
      clock.advance(1234);
      return json(503, { code: "internal" }, { "X-Request-Id": REQUEST_ID });
    });
    await failure(apiPost(`/conversations/${CONVERSATION}/messages`, { text: "hi" }));
    expect(clientEvents()).toEqual([
      {
        uid: "user-a",
        screen: { surface: "chat", workspace_ref: "0a1b2c3d", object_id: CONVERSATION },
        added: clock.now(),
        event: {
          at: new Date(clock.now()).toISOString(),
          source: "api",
          operation: "chat_send",
          outcome: "failed",
          status: 503,
          code: "internal",
          request_id: REQUEST_ID.toLowerCase(),
          elapsed_ms: 1234,
        },
      },
    ]);
  });

  it.each([
    ["a header id that is no UUID, none in the body", { "X-Request-Id": "req-17" }, { code: "conflict" }, undefined],
    ["no header, the body's id", {}, { code: "conflict", request_id: REQUEST_ID }, REQUEST_ID.toLowerCase()],
    ["no header, a body id that is no UUID", {}, { code: "conflict", request_id: "17" }, undefined],
  ])("request id: %s", async (_, headers, body, expected) => {
    stubFetch(() => json(409, body, headers));
    await failure(apiRequest("/x"));
    expect(clientEvents()[0]!.event.request_id).toBe(expected);
    expect("request_id" in clientEvents()[0]!.event).toBe(expected !== undefined);
  });

  it("logs an unknown code as other but throws it as it came", async () => {
    stubFetch(() => json(422, { code: "name_taken", message: "That name is taken." }));
    const error = await failure(apiRequest("/x"));
    expect(error.code).toBe("name_taken");
    expect(clientEvents()[0]!.event.code).toBe("other");
  });

  it.each([
    ["a feedback path", "/feedback/abc", true],
    ["the feedback list", "/feedback?offset=20", true],
    ["the staff feedback", "/admin/feedback/1", true],
    ["the staff check", "/admin/me", true],
    ["another staff path", "/admin/people", false],
    ["a path merely containing feedback", "/p/1/feedbacks", false],
  ])("%s: logged %s", async (_, path, unlogged) => {
    stubFetch(() => json(500, { code: "internal" }));
    await failure(apiRequest(path));
    expect(clientEvents()).toHaveLength(unlogged ? 0 : 1);
  });

  it("logs nothing without a user or when the user changed during the request", async () => {
    tab.user = null;
    stubFetch(() => json(500, {}));
    await failure(apiRequest("/x"));
    tab.user = "user-a";
    stubFetch(() => {
      tab.user = "user-b";
      return json(500, {});
    });
    await failure(apiRequest("/x"));
    expect(clientEvents()).toEqual([]);
  });

  it.each([
    ["a network failure while online", true, () => new TypeError("fetch failed"), "failed", "network"],
    ["a failure while the browser is offline", false, () => new TypeError("fetch failed"), "offline", "offline"],
    ["a time-out", true, () => new DOMException("slow", "TimeoutError"), "timeout", "timeout"],
  ])("%s", async (_, online, error, outcome, code) => {
    vi.spyOn(navigator, "onLine", "get").mockReturnValue(online);
    stubFetch(() => Promise.reject(error()));
    expect((await failure(apiRequest("/tasks"))).code).toBe("offline");
    expect(clientEvents().map((entry) => entry.event)).toEqual([
      expect.objectContaining({ operation: "task_load", outcome, code }),
    ]);
  });

  it("logs no event when the caller aborted during the fetch, but a time-out of its signal", async () => {
    stubFetch(
      (_, init) =>
        new Promise((_, reject) => init.signal!.addEventListener("abort", () => reject(init.signal!.reason))),
    );
    const cancelled = new AbortController();
    const pending = failure(apiRequest("/x", { signal: cancelled.signal }));
    await vi.waitFor(() => expect(fetch).toHaveBeenCalled());
    cancelled.abort();
    expect((await pending).code).toBe("offline");
    expect(clientEvents()).toEqual([]);

    const timed = new AbortController();
    const late = failure(apiRequest("/x", { signal: timed.signal }));
    await vi.waitFor(() => expect(fetch).toHaveBeenCalledTimes(2));
    timed.abort(new DOMException("slow", "TimeoutError"));
    expect((await late).code).toBe("offline");
    expect(clientEvents().map((entry) => entry.event.outcome)).toEqual(["timeout"]);
  });

  it("logs successes of upload preparation and finishing only", async () => {
    stubFetch(() => json(200, { ok: true }, { "X-Request-Id": REQUEST_ID }));
    await apiPost("/p/1/uploads", { size: 1 });
    await apiPost("/p/1/files/abc/finish");
    await apiRequest("/p/1/files");
    expect(clientEvents().map((entry) => [entry.event.operation, entry.event.outcome, entry.event.status])).toEqual([
      ["file_prepare", "succeeded", 200],
      ["file_finalize", "succeeded", 200],
    ]);
  });

  it("marks a reviewer draft as a review event and clamps elapsed time", async () => {
    stubFetch(() => {
      clock.advance(5 * 3_600_000);
      return json(500, {});
    });
    await failure(apiPost("/p/1/feedback/reviewers/bot/draft"));
    expect(clientEvents()[0]!.event).toMatchObject({ source: "review", operation: "bot_draft", elapsed_ms: 3_600_000 });
  });
});
