import { createHash, generateKeyPairSync, randomBytes, randomUUID } from "node:crypto";
import { mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { LoggedRequest } from "../src/requestLog.js";
import type { DevService } from "../src/service.js";
import { loadSettings } from "../src/settings.js";
import { api, control, seedPerson, signIn, signUp, startTestService } from "./helpers.js";

let service: DevService;
beforeAll(async () => {
  service = await startTestService();
});
afterAll(() => service?.stop());

const post = (path: string, token: string | undefined, body?: unknown) => api(service, path, { method: "POST", token, body });
const account = async (person: string) => (await control(service, "GET", `/account?person=${encodeURIComponent(person)}`)).body;

describe("routes that need a signed-in person", () => {
  it.each([
    ["POST", "/me/source", { source: "news" }],
    ["POST", "/me/sign-out", undefined],
    ["GET", "/push/config", undefined],
    ["POST", "/push/subscribe", {}],
    ["POST", "/push/unsubscribe", { endpoint: "https://push.example/x" }],
    ["POST", "/auth/mobile/approve", {}],
  ])("%s %s answers 401 signed_out without a token", async (method, path, body) => {
    const answer = await api(service, path, { method, body });
    expect([answer.status, answer.body.code]).toEqual([401, "signed_out"]);
  });
});

describe("POST /me/source", () => {
  it("keeps the first arrival of a person", async () => {
    const person = await signUp(service);
    const first = { source: "newsletter", medium: "email", campaign: "spring", referrer: "blog.example", landing: "/pricing?x=1" };
    expect((await post("/me/source", person.token, first)).status).toBe(204);
    expect((await post("/me/source", person.token, { source: "other", landing: "/" })).status).toBe(204);
    expect((await account(person.email)).arrival).toEqual({ ...first, recorded_at: expect.any(String) });
  });

  it.each([
    ["neither source nor referrer", { medium: "email", landing: "/" }],
    ["a referrer that is no host", { referrer: "https://blog.example/post" }],
    ["a landing that is no path", { source: "x", landing: "https://elsewhere.example/" }],
    ["an overlong source", { source: "s".repeat(201) }],
    ["a number for a text", { source: 5 }],
  ])("refuses %s", async (_name, body) => {
    const person = await signUp(service);
    expect((await post("/me/source", person.token, body)).status).toBe(400);
    expect((await account(person.email)).arrival).toBeNull();
  });
});

describe("POST /me/sign-out", () => {
  it("records the sign-out and leaves the token usable for the rest of the sign-out", async () => {
    const person = await signUp(service);
    expect((await post("/me/sign-out", person.token)).status).toBe(204);
    expect((await post("/me/sign-out", person.token)).status).toBe(204);
    expect((await account(person.email)).sign_outs).toHaveLength(2);
  });
});

function subscription(endpoint = `https://push.example/send/${randomUUID()}`) {
  const { publicKey } = generateKeyPairSync("ec", { namedCurve: "prime256v1" });
  const jwk = publicKey.export({ format: "jwk" });
  const p256dh = Buffer.concat([Buffer.from([4]), Buffer.from(jwk.x!, "base64url"), Buffer.from(jwk.y!, "base64url")]).toString("base64url");
  return { endpoint, expirationTime: null, keys: { p256dh, auth: randomBytes(16).toString("base64url") } };
}

describe("push", () => {
  it("answers the public server key, an uncompressed P-256 point", async () => {
    const token = await signIn(service, "mina");
    const answer = await api(service, "/push/config", { token });
    expect(answer.status).toBe(200);
    const raw = Buffer.from(answer.body.key as string, "base64url");
    expect([raw.length, raw[0]]).toEqual([65, 4]);
    expect(answer.body.key).toBe(service.pushPublicKey);
  });

  it("makes the key pair once per data folder, readable only by its owner, or takes the configured file", async () => {
    const dataDir = mkdtempSync(join(tmpdir(), "vorpin-push-"));
    try {
      const first = await startTestService({ dataDir });
      const key = first.pushPublicKey;
      await first.stop();
      expect(statSync(join(dataDir, "keys", "push-key.json")).mode & 0o777).toBe(0o600);
      const again = await startTestService({ dataDir });
      expect(again.pushPublicKey).toBe(key);
      await again.stop();
      const elsewhere = await startTestService();
      expect(elsewhere.pushPublicKey).not.toBe(key);
      await elsewhere.stop();
      // A settings file can name the key file instead, shared by several data folders.
      const settingsFile = join(dataDir, "settings.json");
      writeFileSync(settingsFile, JSON.stringify({ ...loadSettings(), pushKeyFile: join(dataDir, "keys", "push-key.json") }));
      const configured = await startTestService({ settingsFile });
      expect(configured.pushPublicKey).toBe(key);
      await configured.stop();
    } finally {
      rmSync(dataDir, { recursive: true, force: true });
    }
  });

  it("keeps each person's subscriptions, one browser shared by two accounts included", async () => {
    const a = await signUp(service);
    const b = await signUp(service);
    const shared = subscription();
    const own = subscription();
    expect((await post("/push/subscribe", a.token, shared)).status).toBe(204);
    expect((await post("/push/subscribe", a.token, own)).status).toBe(204);
    expect((await post("/push/subscribe", b.token, shared)).status).toBe(204);
    // Subscribing again (after each sign-in) renews the keys instead of adding a row.
    const renewed = { ...shared, keys: subscription().keys };
    expect((await post("/push/subscribe", a.token, renewed)).status).toBe(204);
    expect((await account(a.email)).push_subscriptions).toEqual([
      expect.objectContaining({ endpoint: own.endpoint, p256dh: own.keys.p256dh, auth: own.keys.auth }),
      expect.objectContaining({ endpoint: shared.endpoint, p256dh: renewed.keys.p256dh, auth: renewed.keys.auth }),
    ]);

    expect((await post("/push/unsubscribe", a.token, { endpoint: shared.endpoint })).status).toBe(204);
    expect((await post("/push/unsubscribe", a.token, { endpoint: shared.endpoint })).status).toBe(204);
    expect((await account(a.email)).push_subscriptions.map((s: { endpoint: string }) => s.endpoint)).toEqual([own.endpoint]);
    expect((await account(b.email)).push_subscriptions.map((s: { endpoint: string }) => s.endpoint)).toEqual([shared.endpoint]);
  });

  it("keeps the newest 20 subscriptions of a person", async () => {
    const person = await signUp(service);
    const endpoints: string[] = [];
    for (let i = 0; i < 22; i++) {
      const s = subscription();
      endpoints.push(s.endpoint);
      expect((await post("/push/subscribe", person.token, s)).status).toBe(204);
    }
    const kept = (await account(person.email)).push_subscriptions.map((s: { endpoint: string }) => s.endpoint);
    expect(kept).toEqual(endpoints.slice(2));
  });

  const good = subscription();
  it.each([
    ["an http endpoint", { ...good, endpoint: "http://push.example/x" }],
    ["an endpoint that is no address", { ...good, endpoint: "push" }],
    ["no keys", { endpoint: good.endpoint }],
    ["a compressed point", { ...good, keys: { ...good.keys, p256dh: Buffer.alloc(33, 2).toString("base64url") } }],
    ["a short auth secret", { ...good, keys: { ...good.keys, auth: randomBytes(8).toString("base64url") } }],
    ["an auth secret that is no base64", { ...good, keys: { ...good.keys, auth: "not base64!!" } }],
    ["an expiry that is no time", { ...good, expirationTime: "soon" }],
  ])("subscribe refuses %s", async (_name, body) => {
    const person = await signUp(service);
    expect((await post("/push/subscribe", person.token, body)).status).toBe(400);
    expect((await account(person.email)).push_subscriptions).toEqual([]);
  });

  it("unsubscribe needs an endpoint", async () => {
    const person = await signUp(service);
    expect((await post("/push/unsubscribe", person.token, {})).status).toBe(400);
  });
});

async function passwordSignIn(key: string) {
  const p = seedPerson(key);
  const answer = await fetch(`${service.authEmulatorOrigin}/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=${service.webApiKey}`, {
    method: "POST", headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email: p.email, password: p.password, returnSecureToken: true }),
  });
  const data = (await answer.json()) as { idToken: string; refreshToken: string };
  return { token: data.idToken, refresh: data.refreshToken };
}

function pkce() {
  const verifier = randomBytes(32).toString("base64url");
  return { verifier, challenge: createHash("sha256").update(verifier).digest("base64url") };
}

describe("mobile sign-in approval", () => {
  it("holds the approved sign-in for the app that proves the challenge, once", async () => {
    const omar = await passwordSignIn("omar");
    const { verifier, challenge } = pkce();
    const approved = await post("/auth/mobile/approve", omar.token, { challenge, refresh_token: omar.refresh, api_key: service.webApiKey });
    expect(approved.status).toBe(204);
    expect((await post("/auth/mobile/approve", omar.token, { challenge, refresh_token: omar.refresh, api_key: service.webApiKey })).status).toBe(409);

    expect((await post("/auth/mobile/redeem", undefined, { verifier: pkce().verifier })).status).toBe(404);
    const redeemed = await post("/auth/mobile/redeem", undefined, { verifier });
    expect(redeemed.body).toEqual({ refresh_token: omar.refresh, api_key: service.webApiKey });
    expect((await post("/auth/mobile/redeem", undefined, { verifier })).status).toBe(410);

    const log = (await control(service, "GET", "/requests?path=/auth/mobile/*")).body.requests as LoggedRequest[];
    expect(JSON.stringify(log)).not.toContain(omar.refresh);
    expect(JSON.stringify(log)).not.toContain(verifier);
  });

  it("lets an approval wait five minutes", async () => {
    const omar = await passwordSignIn("omar");
    const { verifier, challenge } = pkce();
    await post("/auth/mobile/approve", omar.token, { challenge, refresh_token: omar.refresh, api_key: service.webApiKey });
    await control(service, "POST", "/clock", { advance_ms: 5 * 60_000 });
    try {
      expect((await post("/auth/mobile/redeem", undefined, { verifier })).status).toBe(410);
    } finally {
      await control(service, "DELETE", "/clock");
    }
  });

  it("refuses someone else's sign-in, another key and a malformed challenge", async () => {
    const omar = await passwordSignIn("omar");
    const mina = await passwordSignIn("mina");
    const cases: [string, Record<string, unknown>, number][] = [
      ["another person's refresh token", { challenge: pkce().challenge, refresh_token: mina.refresh, api_key: service.webApiKey }, 403],
      ["a refresh token the sign-in service does not know", { challenge: pkce().challenge, refresh_token: "nonsense", api_key: service.webApiKey }, 403],
      ["another web key", { challenge: pkce().challenge, refresh_token: omar.refresh, api_key: "other-key" }, 400],
      ["a challenge of 42 characters", { challenge: pkce().challenge.slice(1), refresh_token: omar.refresh, api_key: service.webApiKey }, 400],
    ];
    for (const [name, body, status] of cases) {
      expect([name, (await post("/auth/mobile/approve", omar.token, body)).status]).toEqual([name, status]);
    }
  });
});
