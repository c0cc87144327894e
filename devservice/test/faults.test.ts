import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { LoggedRequest } from "../src/requestLog.js";
import type { DevService } from "../src/service.js";
import { api, control, signIn, startTestService, waitFor, type Reply } from "./helpers.js";

let service: DevService;
let token: string;

beforeAll(async () => {
  service = await startTestService();
  token = await signIn(service, "olivia");
});
afterAll(() => service?.stop());
beforeEach(async () => {
  await control(service, "DELETE", "/faults");
});

async function addFault(fault: Record<string, unknown>): Promise<string> {
  const answer = await control(service, "POST", "/faults", fault);
  expect(answer.status).toBe(201);
  return answer.body.fault.id as string;
}

function track<T>(promise: Promise<T>) {
  const state = { settled: false };
  void promise.then(() => (state.settled = true), () => (state.settled = true));
  return state;
}

/** Waits until the stand-in has taken the request that the fault applies to. */
function faultTaken(faultId: string) {
  return waitFor(async () => {
    const log = (await control(service, "GET", "/requests")).body.requests as LoggedRequest[];
    return log.find((r) => r.fault_id === faultId);
  }, "the faulted request in the log");
}

describe("faults", () => {
  it("answers the given status for the next N matching requests, then the real answer again", async () => {
    await addFault({ path: "/me", status: 503, count: 2 });
    const answers: Reply[] = [];
    for (let i = 0; i < 3; i++) answers.push(await api(service, "/me", { token }));
    expect(answers.map((a) => a.status)).toEqual([503, 503, 200]);
    expect(answers[0]!.body).toEqual({ code: "internal", message: expect.any(String), request_id: answers[0]!.headers.get("x-request-id") });
    expect(answers[2]!.body.email).toBe("olivia@vorpin.test");
    expect((await control(service, "GET", "/faults")).body.faults).toEqual([]);
  });

  it("sends a given body as it is, also with the /api/v1 prefix in the path", async () => {
    await addFault({ method: "GET", path: "/api/v1/projects", status: 409, body: { code: "team_full", message: "Full up.", extra: [1] } });
    const answer = await api(service, "/projects", { token });
    expect(answer.status).toBe(409);
    expect(answer.body).toEqual({ code: "team_full", message: "Full up.", extra: [1] });
    expect(answer.headers.get("x-request-id")).toBeTruthy();
  });

  it("sends a raw body byte for byte with its own content type", async () => {
    await addFault({ path: "/me", status: 502, raw_body: "<html>Bad gateway</html>", content_type: "text/html" });
    const answer = await fetch(service.apiOrigin + "/api/v1/me", { headers: { Authorization: `Bearer ${token}` } });
    expect(answer.status).toBe(502);
    expect(answer.headers.get("content-type")).toBe("text/html");
    expect(await answer.text()).toBe("<html>Bad gateway</html>");
  });

  it("matches by method and by path prefix, and leaves preflights alone", async () => {
    await addFault({ method: "PATCH", path: "/me", status: 500 });
    await addFault({ path: "/projects/*", status: 418, count: 5 });
    expect((await api(service, "/me", { token })).status).toBe(200);
    const preflight = await fetch(service.apiOrigin + "/api/v1/projects/5eed0a01", {
      method: "OPTIONS", headers: { Origin: "http://localhost:5173", "Access-Control-Request-Method": "GET" },
    });
    expect(preflight.status).toBe(204);
    expect((await api(service, "/projects", { token })).status).toBe(200);
    expect((await api(service, "/projects/5eed0a01", { token })).status).toBe(418);
    expect((await api(service, "/me", { token, method: "PATCH", body: { name: "Olivia" } })).status).toBe(500);
  });

  it("delays the answer, which then comes as usual", async () => {
    const id = await addFault({ path: "/me", delay_ms: 1500 });
    const pending = api(service, "/me", { token });
    const state = track(pending);
    await faultTaken(id);
    expect(state.settled).toBe(false);
    const answer = await pending;
    expect(answer.status).toBe(200);
    expect(answer.body.email).toBe("olivia@vorpin.test");
  });

  it("hangs: the request never gets an answer while others do", async () => {
    const id = await addFault({ path: "/me", hang: true });
    const abort = new AbortController();
    const hung = api(service, "/me", { token, signal: abort.signal });
    const state = track(hung);
    await faultTaken(id);
    expect((await api(service, "/projects", { token })).status).toBe(200);
    expect((await api(service, "/me", { token })).status).toBe(200);
    expect(state.settled).toBe(false);
    abort.abort();
    await expect(hung).rejects.toThrow();
  });

  it("drops the connection without an answer", async () => {
    await addFault({ path: "/me", drop: true });
    await expect(api(service, "/me", { token })).rejects.toThrow(/fetch failed/);
    expect((await api(service, "/me", { token })).status).toBe(200);
  });

  it.each<[Record<string, unknown>, string]>([
    [{ status: 500 }, "no path"],
    [{ path: "me", status: 500 }, "a path without /"],
    [{ path: "/me", status: 99 }, "a status out of range"],
    [{ path: "/me", hang: true, drop: true }, "two outcomes"],
    [{ path: "/me", count: 0 }, "a count of 0"],
    [{ path: "/me", body: { a: 1 } }, "a body without a status"],
    [{ path: "/me", status: 500, body: {}, raw_body: "x" }, "a body and a raw body"],
    [{ path: "/me", status: 500, raw_body: "x", content_type: "text/html\r\nX-Other: 1" }, "a content type that would add a header"],
  ])("refuses a fault with %j (%s)", async (fault, _why) => {
    const answer = await control(service, "POST", "/faults", fault);
    expect(answer.status).toBe(400);
    expect((await control(service, "GET", "/faults")).body.faults).toEqual([]);
  });
});
