import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { api, craftToken, emulatorAdmin, signIn, signUp, startTestService } from "./helpers.js";

let service: DevService;

beforeAll(async () => {
  // No cache, so a change in the emulator shows on the very next request.
  service = await startTestService({ tokenCacheMs: 0 });
});
afterAll(() => service?.stop());

function payload(token: string): Record<string, unknown> {
  return JSON.parse(Buffer.from(token.split(".")[1]!, "base64url").toString()) as Record<string, unknown>;
}

describe("bearer identity", () => {
  it("accepts an emulator token of a seed person and answers their person record", async () => {
    const token = await signIn(service, "mina");
    const me = await api(service, "/me", { token });
    expect(me.status).toBe(200);
    expect(me.body).toMatchObject({ email: "mina@vorpin.test", name: "Mina Sol" });
    expect(me.body.id).toMatch(/^[0-9a-f-]{36}$/);
    // The person id is the stand-in's own, not the sign-in uid.
    expect(me.body.id).not.toBe(payload(token).sub);
  });

  it("creates a person on first sight and keeps the same person afterwards", async () => {
    const { token, email } = await signUp(service, "Rosa Field");
    const first = await api(service, "/me", { token });
    expect(first.status).toBe(200);
    expect(first.body).toMatchObject({ email, name: "Rosa Field" });
    const again = await api(service, "/me", { token });
    expect(again.body.id).toBe(first.body.id);
    const projects = await api(service, "/projects", { token });
    expect(projects.body).toEqual({ projects: [] });
  });

  it("accepts a re-encoded copy of a valid token, so the refusals below come from the changed claim", async () => {
    const real = payload(await signIn(service, "mina"));
    const answer = await api(service, "/me", { headers: { Authorization: `Bearer ${craftToken(real)}` } });
    expect(answer.status).toBe(200);
    expect(answer.body.email).toBe("mina@vorpin.test");
  });

  it.each([
    ["no header", () => undefined],
    ["a scheme other than Bearer", () => "Basic bWluYTpwdw=="],
    ["a token that is not a JWT", () => "Bearer not-a-token"],
    ["an expired token", (real: Record<string, unknown>) => `Bearer ${craftToken({ ...real, exp: Math.floor(Date.now() / 1000) - 10 })}`],
    ["a token of another project", (real: Record<string, unknown>) =>
      `Bearer ${craftToken({ ...real, aud: "demo-other", iss: "https://securetoken.google.com/demo-other" })}`],
    ["a token whose issuer is not the project's", (real: Record<string, unknown>) =>
      `Bearer ${craftToken({ ...real, iss: "https://securetoken.google.com/demo-other" })}`],
    ["a token for a uid the emulator does not know", (real: Record<string, unknown>) => `Bearer ${craftToken({ ...real, sub: "nobody-here", user_id: "nobody-here" })}`],
    ["a token that claims a signature", (real: Record<string, unknown>) =>
      `Bearer ${craftToken(real, { alg: "RS256", typ: "JWT" }, "c2lnbmF0dXJl")}`],
    ["a token issued in the future", (real: Record<string, unknown>) =>
      `Bearer ${craftToken({ ...real, iat: Math.floor(Date.now() / 1000) + 3600, exp: Math.floor(Date.now() / 1000) + 7200 })}`],
  ])("answers 401 signed_out for %s", async (_name, make) => {
    const real = payload(await signIn(service, "mina"));
    const header = make(real);
    const answer = await api(service, "/me", { headers: header === undefined ? {} : { Authorization: header } });
    expect(answer.status).toBe(401);
    expect(answer.body).toEqual({ code: "signed_out", message: expect.any(String), request_id: answer.headers.get("x-request-id") });
  });

  it("refuses a once-valid token after its user was deleted or disabled in the emulator", async () => {
    const deleted = await signUp(service);
    expect((await api(service, "/me", { token: deleted.token })).status).toBe(200);
    await emulatorAdmin(service, "accounts:delete", { localId: deleted.uid });
    expect((await api(service, "/me", { token: deleted.token })).body.code).toBe("signed_out");

    const disabled = await signUp(service);
    await emulatorAdmin(service, "accounts:update", { localId: disabled.uid, disableUser: true });
    expect((await api(service, "/me", { token: disabled.token })).status).toBe(401);
  });
});
