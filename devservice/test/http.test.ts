import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { api, control, seedIndex, signIn, startTestService } from "./helpers.js";

let service: DevService;
let token: string;
let studio: string;

beforeAll(async () => {
  service = await startTestService();
  token = await signIn(service, "mina");
  studio = (await seedIndex(service)).workspaces.find((w) => w.key === "studio")!.short_id;
});
afterAll(() => service?.stop());

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe("answers and errors", () => {
  it.each([
    ["unknown route", "GET", "/nowhere", 404, "not_found", undefined],
    ["path outside the API base", "GET", "/../me", 404, "not_found", undefined],
    ["malformed escape in a path", "GET", "/projects/%E0%A4%A", 404, "not_found", undefined],
    ["wrong method", "DELETE", "/me", 405, "bad_request", undefined],
    ["body that is not JSON", "PATCH", "/me", 400, "bad_request", "{name:"],
    ["invalid change", "PATCH", "/me", 400, "bad_request", { name: "   " }],
    ["unknown seen section", "POST", "/projects/5eed0a01/seen/chat", 400, "bad_request", undefined],
  ])("%s: %s %s answers %i with a full error body", async (_name, method, path, status, code, body) => {
    const answer = await api(service, path, { token, method, body });
    expect(answer.status).toBe(status);
    const requestId = answer.headers.get("x-request-id");
    expect(requestId).toMatch(UUID);
    expect(answer.headers.get("content-type")).toMatch(/^application\/json/);
    expect(answer.body).toEqual({ code, message: expect.stringMatching(/\S/), request_id: requestId });
  });

  it("gives every answer its own request id, successes included", async () => {
    const ids = await Promise.all([1, 2, 3].map(async () => (await api(service, "/me", { token })).headers.get("x-request-id")));
    for (const id of ids) expect(id).toMatch(UUID);
    expect(new Set(ids).size).toBe(3);
  });

  it("answers 204 without a body, and the mark counts: the new-task count drops to 0", async () => {
    const before = (await api(service, "/projects", { token })).body.projects.find((p: { short_id: string }) => p.short_id === studio);
    expect(before.new_tasks).toBeGreaterThan(0);
    const answer = await api(service, `/projects/${studio}/seen/tasks`, { token, method: "POST" });
    expect(answer.status).toBe(204);
    expect(answer.text).toBe("");
    expect(answer.headers.get("content-type")).toBeNull();
    expect(answer.headers.get("x-request-id")).toMatch(UUID);
    const after = (await api(service, "/projects", { token })).body.projects.find((p: { short_id: string }) => p.short_id === studio);
    expect(after.new_tasks).toBe(0);
  });

  it("takes a JSON change of the person and answers the new record", async () => {
    const answer = await api(service, "/me", { token, method: "PATCH", body: { name: "  Mina   Sol-Ortiz ", bubble_color: "mint" } });
    expect(answer.status).toBe(200);
    expect(answer.body).toMatchObject({ name: "Mina Sol-Ortiz", bubble_color: "mint" });
    expect((await api(service, "/me", { token })).body.name).toBe("Mina Sol-Ortiz");
  });

  it("records the time zone header on the request and on the person, ignoring names that are no zone", async () => {
    await api(service, "/me", { token, headers: { "X-Time-Zone": "Asia/Kolkata" } });
    const bogus = await api(service, "/me", { token, headers: { "X-Time-Zone": "Mars/Olympus" } });
    expect(bogus.status).toBe(200);
    expect(bogus.body.time_zone).toBe("Asia/Kolkata");
    const log = (await control(service, "GET", "/requests?path=/api/v1/me")).body.requests as { time_zone: string | null }[];
    expect(log.map((r) => r.time_zone)).toEqual(expect.arrayContaining(["Asia/Kolkata", "Mars/Olympus"]));
  });
});

describe("CORS", () => {
  async function preflight(origin: string) {
    return fetch(service.apiOrigin + "/api/v1/me", {
      method: "OPTIONS",
      headers: {
        Origin: origin,
        "Access-Control-Request-Method": "PATCH",
        "Access-Control-Request-Headers": "authorization, content-type, x-time-zone",
      },
    });
  }

  it.each(["http://127.0.0.1:5173", "http://localhost:5173", "vorpin-app://localhost"])(
    "answers the preflight of %s and allows its headers",
    async (origin) => {
      const answer = await preflight(origin);
      expect(answer.status).toBe(204);
      expect(answer.headers.get("access-control-allow-origin")).toBe(origin);
      const allowed = (answer.headers.get("access-control-allow-headers") ?? "").toLowerCase().split(/,\s*/);
      expect(allowed).toEqual(expect.arrayContaining(["authorization", "content-type", "x-time-zone"]));
      expect(answer.headers.get("access-control-allow-methods")).toContain("PATCH");
    },
  );

  it("gives other origins no CORS grant", async () => {
    const answer = await preflight("http://127.0.0.1:6666");
    expect(answer.headers.get("access-control-allow-origin")).toBeNull();
    const get = await api(service, "/me", { token, headers: { Origin: "https://elsewhere.test" } });
    expect(get.headers.get("access-control-allow-origin")).toBeNull();
  });

  it("lets an allowed page read the request id of answers and errors", async () => {
    for (const t of [token, undefined]) {
      const answer = await api(service, "/me", { token: t, headers: { Origin: "http://localhost:5173" } });
      expect(answer.headers.get("access-control-allow-origin")).toBe("http://localhost:5173");
      expect(answer.headers.get("access-control-expose-headers")).toMatch(/x-request-id/i);
    }
  });
});
