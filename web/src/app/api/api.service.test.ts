import { createHash } from "node:crypto";
import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, inject, it } from "vitest";
import { ApiError, GENERIC_MESSAGE, OFFLINE_MESSAGE } from "./errors.js";
import { clearClientEvents, clientEvents } from "./eventLog.js";
import { apiOrigin } from "./origin.js";
import { apiPost, apiRequest } from "./request.js";
import { control, deleteAccount, signInSeed, signUp, type EmulatorAccount } from "./serviceHarness.js";
import { installSessions, testSession, type TestSession } from "./testSupport.js";
import { useApiData } from "./useApiData.js";

const service = inject("service");

function fingerprint(token: string): string {
  return "Bearer sha256:" + createHash("sha256").update(token).digest("hex").slice(0, 16);
}

function failure(promise: Promise<unknown>): Promise<ApiError> {
  return promise.then(
    (value) => {
      throw new Error(`expected a failure, got ${JSON.stringify(value)}`);
    },
    (reason: unknown) => reason as ApiError,
  );
}

let account: EmulatorAccount;
let tab: TestSession;
let unregister = () => {};

function signInTab(as: EmulatorAccount): void {
  unregister();
  tab = testSession(as.uid, as.idToken);
  unregister = installSessions(tab);
}

beforeAll(async () => {
  account = await signUp(service);
});

beforeEach(async () => {
  await control.clear(service);
  clearClientEvents();
  signInTab(account);
  history.replaceState(null, "", "/p/5eed0a01-studio/time");
});

afterEach(() => unregister());

describe("the API client against the stand-in", () => {
  it("is built for this run's stand-in", () => {
    expect(apiOrigin).toBe(service.apiOrigin);
  });

  it("calls as the tab's emulator user with the page's time zone", async () => {
    const me = await apiRequest<{ email: string; time_zone: string }>("/me");
    expect(me.email).toMatch(/^web-.*@vorpin\.test$/);
    const [logged] = await control.requests(service, "/api/v1/me");
    expect(logged!.headers.authorization).toBe(fingerprint(account.idToken));
    expect(logged!.time_zone).toBe("Pacific/Chatham");
    expect(me.time_zone).toBe("Pacific/Chatham");
  });

  it("answers undefined for 204", async () => {
    const studio = (await control.seed(service)).workspaces.find((w) => w.key === "studio")!;
    signInTab(await signInSeed(service, "olivia"));
    await expect(apiPost(`/projects/${studio.short_id}/seen/tasks`)).resolves.toBeUndefined();
    const [logged] = await control.requests(service, `/api/v1/projects/${studio.short_id}/seen/tasks`);
    expect(logged!.status).toBe(204);
  });

  it("throws the service's code and sentence and logs the failure with its request id", async () => {
    const error = await failure(apiRequest("/projects/00000000"));
    const [logged] = await control.requests(service, "/api/v1/projects/00000000");
    expect(error).toBeInstanceOf(ApiError);
    expect(error.status).toBe(404);
    expect(error.code).toBe("not_found");
    expect(error.message).toBe("We couldn't find that workspace.");
    expect(error.data).toEqual({ code: "not_found", message: error.message, request_id: logged!.request_id });
    expect(clientEvents().map((entry) => [entry.uid, entry.screen.surface, entry.event.request_id])).toEqual([
      [account.uid, "time", logged!.request_id],
    ]);
  });

  it("gives code error and the fixed sentence for a body without code or message", async () => {
    await control.fault(service, { method: "GET", path: "/me", status: 502, raw_body: "<html>Bad gateway</html>", content_type: "text/html" });
    const error = await failure(apiRequest("/me"));
    expect([error.status, error.code, error.message]).toEqual([502, "error", GENERIC_MESSAGE]);
  });

  it("signs the tab out when the service ends the session, and logs nothing", async () => {
    const gone = await signUp(service);
    signInTab(gone);
    await deleteAccount(service, gone);
    const error = await failure(apiRequest("/me"));
    expect([error.status, error.code]).toEqual([401, "signed_out"]);
    expect(tab.signOuts).toBe(1);
    expect(clientEvents()).toEqual([]);
  });

  it("turns a dropped connection into offline", async () => {
    await control.fault(service, { method: "GET", path: "/me", drop: true });
    const error = await failure(apiRequest("/me"));
    expect([error.status, error.code, error.message]).toEqual([0, "offline", OFFLINE_MESSAGE]);
    expect(clientEvents().map((entry) => [entry.event.outcome, entry.event.code])).toEqual([["failed", "network"]]);
  });

  it("keeps a fast second load over a slow first one", async () => {
    await control.fault(service, { method: "GET", path: "/me", delay_ms: 1500 });
    const answered: string[] = [];
    const load = (path: string) => () =>
      apiRequest<unknown>(path).finally(() => {
        answered.push(path);
      });
    const view = renderHook(({ path }) => useApiData(load(path), [path]), { initialProps: { path: "/me" } });
    view.rerender({ path: "/projects" });
    await waitFor(() => expect(answered).toEqual(["/projects", "/me"]), { timeout: 30_000 });
    await act(async () => {});
    expect(view.result.current.loading).toBe(false);
    expect(view.result.current.error).toBeNull();
    expect(view.result.current.data).toEqual(await apiRequest("/projects"));
    expect(view.result.current.data).not.toEqual(await apiRequest("/me"));
  });
});
