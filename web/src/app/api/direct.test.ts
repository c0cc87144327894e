import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { downloadFromApi, fetchAsAccount, postAsAccount } from "./direct.js";
import { ACCOUNT_CHANGED_MESSAGE, ApiError, EXPORT_FAILED_MESSAGE, OFFLINE_MESSAGE } from "./errors.js";
import { clearClientEvents, clientEvents } from "./eventLog.js";
import { feedbackPost, feedbackRequest } from "./feedback.js";
import { apiBase } from "./origin.js";
import { installManualClock, installSessions, testSession, type ManualClock, type TestSession } from "./testSupport.js";

type Call = [url: string, init: RequestInit];

function stubFetch(answer: (url: string, init: RequestInit) => Response | Promise<Response>) {
  const fetch = vi.fn(async (url: string, init: RequestInit) => answer(url, init));
  vi.stubGlobal("fetch", fetch);
  return fetch;
}

const ok = () => new Response('{"ok":true}', { status: 200 });
const headersOf = (fetch: ReturnType<typeof stubFetch>, n = 0) => new Headers((fetch.mock.calls[n] as Call)[1].headers);

let tab: TestSession;
let other: TestSession;
let clock: ManualClock & { restore(): void };
let unregister: () => void;

beforeEach(() => {
  clock = installManualClock();
  tab = testSession("user-a");
  other = testSession("user-b");
  unregister = installSessions(tab, { 2: other });
  clearClientEvents();
  history.replaceState(null, "", "/feedback");
});

afterEach(() => {
  unregister();
  clock.restore();
});

describe("downloadFromApi", () => {
  it("saves the answer under the file name and releases it 10 seconds later", async () => {
    const fetch = stubFetch(() => new Response("a,b\n1,2\n", { status: 200 }));
    const created = vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:http://localhost/x");
    const revoked = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    const clicks: { download: string; href: string }[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push({ download: this.download, href: this.href });
    });

    await downloadFromApi("/p/1/tasks/export.csv", "tasks.csv");

    expect((fetch.mock.calls[0] as Call)[0]).toBe(apiBase + "/p/1/tasks/export.csv");
    expect([...headersOf(fetch).keys()]).toEqual(["authorization"]);
    expect(await (created.mock.calls[0]![0] as Blob).text()).toBe("a,b\n1,2\n");
    expect(clicks).toEqual([{ download: "tasks.csv", href: "blob:http://localhost/x" }]);
    expect(document.querySelector("a")).toBeNull();
    clock.advance(9_999);
    expect(revoked).not.toHaveBeenCalled();
    clock.advance(1);
    expect(revoked).toHaveBeenCalledWith("blob:http://localhost/x");
  });

  it.each([
    ["no answer", () => Promise.reject(new TypeError("fetch failed")), 0, "offline", OFFLINE_MESSAGE],
    ["an error status", () => new Response('{"code":"x","message":"y"}', { status: 500 }), 500, "error", EXPORT_FAILED_MESSAGE],
  ])("%s", async (_, answer, status, code, message) => {
    stubFetch(answer);
    const error = (await downloadFromApi("/x", "x").catch((e: unknown) => e)) as ApiError;
    expect([error.status, error.code, error.message]).toEqual([status, code, message]);
  });
});

describe("requests as another account", () => {
  it("fetchAsAccount answers for the slot's user and null otherwise, without a request for an empty slot", async () => {
    const fetch = stubFetch((url) => (url.endsWith("/broken") ? new Response("<html>", { status: 200 }) : ok()));
    await expect(fetchAsAccount(2, "/projects")).resolves.toEqual({ ok: true });
    expect(headersOf(fetch).get("Authorization")).toBe("Bearer token-of-user-b");
    expect(headersOf(fetch).get("X-Time-Zone")).toBeNull();
    await expect(fetchAsAccount(2, "/broken")).resolves.toBeNull();
    fetch.mockClear();
    await expect(fetchAsAccount(3, "/projects")).resolves.toBeNull();
    expect(fetch).not.toHaveBeenCalled();
  });

  it.each([
    [404, () => new Response('{"code":"not_found"}', { status: 404 })],
    [0, () => Promise.reject(new TypeError("fetch failed"))],
  ])("fetchAsAccount gives null for status %s", async (_, answer) => {
    stubFetch(answer);
    await expect(fetchAsAccount(2, "/projects")).resolves.toBeNull();
  });

  it("postAsAccount sends only while the slot holds the expected user and never throws", async () => {
    const fetch = stubFetch(() => Promise.reject(new TypeError("fetch failed")));
    await expect(postAsAccount(2, "/me/sign-out", undefined, "user-b")).resolves.toBeUndefined();
    await postAsAccount(2, "/push/unsubscribe", { endpoint: "https://push.test/1" });
    await postAsAccount(2, "/me/sign-out", undefined, "user-c");
    await postAsAccount(4, "/me/sign-out");
    expect(fetch.mock.calls.map(([url, init]) => [url, init.method, init.body])).toEqual([
      [apiBase + "/me/sign-out", "POST", undefined],
      [apiBase + "/push/unsubscribe", "POST", '{"endpoint":"https://push.test/1"}'],
    ]);
    expect(headersOf(fetch, 1).get("Content-Type")).toBe("application/json");
    expect(headersOf(fetch, 1).get("Authorization")).toBe("Bearer token-of-user-b");
  });

  it("postAsAccount stops when the slot's user changes while its token comes", async () => {
    const fetch = stubFetch(ok);
    other.getIdToken = async () => {
      other.user = "user-c";
      return "token";
    };
    await postAsAccount(2, "/me/sign-out");
    expect(fetch).not.toHaveBeenCalled();
  });
});

describe("feedback requests", () => {
  it("go as the account that opened them, with a fresh token, unlogged", async () => {
    const fetch = stubFetch(() => new Response('{"code":"internal"}', { status: 500 }));
    tab.token = "fresh";
    await expect(feedbackPost({ uid: "user-a" }, "/feedback", { description: "x" })).rejects.toMatchObject({ status: 500 });
    const [url, init] = fetch.mock.calls[0] as Call;
    expect([url, init.method, init.body]).toEqual([apiBase + "/feedback", "POST", '{"description":"x"}']);
    expect(headersOf(fetch).get("Authorization")).toBe("Bearer fresh");
    expect(tab.tokenRequests).toContain(true);
    expect(clientEvents()).toEqual([]);
  });

  const switchUser = () => {
    tab.user = "user-b";
  };

  it.each([
    ["before the request", { before: switchUser }, 0],
    ["while its token comes", { whileToken: switchUser }, 0],
    ["during the request", { duringFetch: switchUser }, 1],
  ])("refuse an account that changed %s", async (_, when: { before?: () => void; whileToken?: () => void; duringFetch?: () => void }, requests) => {
    when.before?.();
    if (when.whileToken) {
      const change = when.whileToken;
      tab.getIdToken = async () => {
        change();
        return null;
      };
    }
    const fetch = stubFetch(() => {
      when.duringFetch?.();
      return ok();
    });
    const error = (await feedbackRequest({ uid: "user-a" }, "/feedback?offset=0").catch((e: unknown) => e)) as ApiError;
    expect([error.status, error.code, error.message]).toEqual([401, "account_changed", ACCOUNT_CHANGED_MESSAGE]);
    expect(fetch).toHaveBeenCalledTimes(requests);
  });

  it("give up after 30 seconds", async () => {
    stubFetch(
      (_, init) =>
        new Promise((_, reject) => init.signal!.addEventListener("abort", () => reject(init.signal!.reason))),
    );
    const answer = feedbackRequest({ uid: "user-a" }, "/feedback/1").then(
      () => null,
      (e: unknown) => e as ApiError,
    );
    let settled = false;
    void answer.then(() => (settled = true));
    await vi.waitFor(() => expect(fetch).toHaveBeenCalled());
    clock.advance(29_999);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(settled).toBe(false);
    clock.advance(1);
    expect((await answer)?.code).toBe("offline");
  });
});
