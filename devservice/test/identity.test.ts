import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { randomUUID } from "node:crypto";
import { api, craftToken, emulatorAdmin, linkSignIn, providerSignIn, signIn, signUp, startTestService } from "./helpers.js";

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

// The emulator may lose an account (a data folder without its saved accounts, a kill before the
// save): signing in again then makes a new account with a new uid for the same person.
describe("one person per sign-in identity", () => {
  const address = () => `back-${randomUUID()}@vorpin.test`;
  const meId = async (token: string) => {
    const me = await api(service, "/me", { token });
    expect(me.status).toBe(200);
    return me.body.id as string;
  };

  it("gives a confirmed address that signs in with a new account its person and workspaces back", async () => {
    const email = address();
    const first = await linkSignIn(service, email);
    const person = await meId(first.token);
    expect((await api(service, "/invites/demo-invite-garden-open/accept", { method: "POST", token: first.token, body: {} })).status).toBe(200);
    const workspaces = (await api(service, "/projects", { token: first.token })).body.projects.map((p: { id: string }) => p.id);
    expect(workspaces).toHaveLength(1);

    await emulatorAdmin(service, "accounts:delete", { localId: first.uid });
    const again = await linkSignIn(service, email.toUpperCase());
    expect(again.uid).not.toBe(first.uid);
    // The first requests of a client come together; they must not make two people.
    const ids = await Promise.all([1, 2, 3, 4].map(() => meId(again.token)));
    expect(new Set(ids)).toEqual(new Set([person]));
    expect((await api(service, "/projects", { token: again.token })).body.projects.map((p: { id: string }) => p.id)).toEqual(workspaces);
    expect((await api(service, "/me", { token: first.token })).status).toBe(401);
  });

  it("gives a provider identity its person back, even without an address", async () => {
    const sub = `gh-${randomUUID()}`;
    const first = await providerSignIn(service, "github.com", { sub, screen_name: "octo" });
    const person = await meId(first.token);
    await emulatorAdmin(service, "accounts:delete", { localId: first.uid });
    const again = await providerSignIn(service, "github.com", { sub });
    expect(again.uid).not.toBe(first.uid);
    expect(await meId(again.token)).toBe(person);
    const other = await providerSignIn(service, "github.com", { sub: `gh-${randomUUID()}` });
    expect(await meId(other.token)).not.toBe(person);
  });

  it.each([
    ["an unconfirmed address", async (email: string, uid: string) => {
      await emulatorAdmin(service, "accounts:delete", { localId: uid });
      // A password account: its address is not confirmed.
      return (await signUp(service, "Someone", email)).token;
    }],
    ["an address whose first account still signs in", async (email: string, uid: string) => {
      await emulatorAdmin(service, "accounts:update", { localId: uid, email: address() });
      return (await linkSignIn(service, email)).token;
    }],
  ])("does not hand a person to a new account with %s", async (_name, takeOver) => {
    const email = address();
    const first = await linkSignIn(service, email);
    const person = await meId(first.token);
    expect(await meId(await takeOver(email, first.uid))).not.toBe(person);
  });
});
