import { randomBytes, randomUUID } from "node:crypto";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { LoggedRequest } from "../src/requestLog.js";
import type { DevService } from "../src/service.js";
import type { Mail } from "../src/mail.js";
import { api, control, seedPerson, startTestService } from "./helpers.js";

const WEB = "http://127.0.0.1:5173";
let service: DevService;

beforeAll(async () => {
  service = await startTestService();
});
afterAll(() => service?.stop());
beforeEach(async () => {
  await control(service, "DELETE", "/clock");
});

const newRelay = () => randomUUID().replaceAll("-", "");
const newEmail = () => `link-${randomUUID()}@vorpin.test`;
const finishUrl = (relay: string, origin = WEB) => `${origin}/signin/finish?next=%2Fprojects&slot=1&relay=${relay}`;
// The sign-in page sends these without a token; a stale one must not matter either.
const post = (path: string, body: unknown, token?: string) => api(service, path, { method: "POST", body, token });

async function mailTo(address: string): Promise<Mail[]> {
  return (await control(service, "GET", `/mail?to=${encodeURIComponent(address)}`)).body.mail as Mail[];
}

/** Asks for a link and answers it with the finish-page address the mailed link leads to. */
async function requestLink(address = newEmail(), relay = newRelay()) {
  const sent = await post("/auth/email-link", { email: address, continue_url: finishUrl(relay), relay });
  expect(sent.status).toBe(200);
  const mail = (await mailTo(address)).at(-1)!;
  // The emulator's action page sends the browser on to the continue address with the code.
  const opened = await fetch(mail.link!, { redirect: "manual" });
  expect(opened.status).toBe(303);
  const page = opened.headers.get("location")!;
  return { address, relay, mail, page, oobCode: new URL(mail.link!).searchParams.get("oobCode")! };
}

/** Signs in with a sign-in link as the web SDK would; answers the uid. */
async function signInWithLink(address: string, link: string): Promise<string> {
  const oobCode = new URL(link).searchParams.get("oobCode");
  const answer = await fetch(`${service.authEmulatorOrigin}/identitytoolkit.googleapis.com/v1/accounts:signInWithEmailLink?key=${service.webApiKey}`, {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ email: address, oobCode }),
  });
  const data = (await answer.json()) as { localId?: string; error?: { message: string } };
  if (!data.localId) throw new Error(`sign-in by link failed: ${data.error?.message}`);
  return data.localId;
}

describe("POST /auth/email-link", () => {
  it("mails an emulator sign-in link that leads to the continue address and signs in", async () => {
    const address = newEmail();
    const relay = newRelay();
    const sent = await post("/auth/email-link", { email: address.toUpperCase(), continue_url: finishUrl(relay), relay }, "not-a-token");
    expect(sent.status).toBe(200);
    const mails = await mailTo(address);
    expect(mails).toHaveLength(1);
    const link = new URL(mails[0]!.link!);
    expect(mails[0]).toMatchObject({ to: address, subject: expect.stringMatching(/sign-in link/) });
    expect(mails[0]!.text).toContain(mails[0]!.link);
    expect(link.origin).toBe(service.authEmulatorOrigin);
    expect(link.searchParams.get("mode")).toBe("signIn");
    expect(link.searchParams.get("continueUrl")).toBe(finishUrl(relay));
    expect(await signInWithLink(address, link.href)).toMatch(/\S/);
  });

  const relay = newRelay();
  it.each([
    ["an address that is no e-mail", { email: "not an email", continue_url: finishUrl(relay), relay }, "auth/invalid-email"],
    ["another site", { email: "a@vorpin.test", continue_url: `https://elsewhere.example/signin/finish?relay=${relay}`, relay }, "invalid_continue_url"],
    ["our host on another port", { email: "a@vorpin.test", continue_url: `http://127.0.0.1:5174/signin/finish?relay=${relay}`, relay }, "invalid_continue_url"],
    ["credentials that hide another host", { email: "a@vorpin.test", continue_url: `http://127.0.0.1:5173@elsewhere.example/signin/finish?relay=${relay}`, relay }, "invalid_continue_url"],
    ["another page of ours", { email: "a@vorpin.test", continue_url: `${WEB}/account?relay=${relay}`, relay }, "invalid_continue_url"],
    ["the shell's private origin", { email: "a@vorpin.test", continue_url: `vorpin-app://localhost/signin/finish?relay=${relay}`, relay }, "invalid_continue_url"],
    ["a script address", { email: "a@vorpin.test", continue_url: "javascript:alert(1)", relay }, "invalid_continue_url"],
    ["a continue address for another relay", { email: "a@vorpin.test", continue_url: finishUrl(newRelay()), relay }, "invalid_continue_url"],
    ["a relay id of 31 digits", { email: "a@vorpin.test", continue_url: finishUrl(relay.slice(1)), relay: relay.slice(1) }, "invalid_relay"],
    ["a relay id that is no hex", { email: "a@vorpin.test", continue_url: finishUrl("z".repeat(32)), relay: "z".repeat(32) }, "invalid_relay"],
    ["no body", undefined, "bad_request"],
  ])("refuses %s and sends nothing", async (_name, body, code) => {
    await control(service, "DELETE", "/mail");
    const answer = await post("/auth/email-link", body);
    expect(answer.status).toBe(400);
    expect(answer.body).toEqual({ code, message: expect.stringMatching(/\S/), request_id: answer.headers.get("x-request-id") });
    expect((await control(service, "GET", "/mail")).body.mail).toEqual([]);
  });

  it("refuses a body that is not sent as JSON", async () => {
    const answer = await api(service, "/auth/email-link", {
      method: "POST", body: JSON.stringify({ email: "a@vorpin.test" }), headers: { "Content-Type": "text/plain" },
    });
    expect(answer.status).toBe(400);
  });

  it("sends a few links per address in a quarter of an hour, then refuses until it has passed", async () => {
    const address = newEmail();
    for (let i = 0; i < 5; i++) {
      const relay = newRelay();
      expect((await post("/auth/email-link", { email: address, continue_url: finishUrl(relay), relay })).status).toBe(200);
    }
    const relay = newRelay();
    const refused = await post("/auth/email-link", { email: address, continue_url: finishUrl(relay), relay });
    expect(refused.status).toBe(429);
    expect(refused.body.code).toBe("rate_limited");
    const other = newRelay();
    expect((await post("/auth/email-link", { email: newEmail(), continue_url: finishUrl(other), relay: other })).status).toBe(200);
    await control(service, "POST", "/clock", { advance_ms: 15 * 60_000 + 1 });
    expect((await post("/auth/email-link", { email: address, continue_url: finishUrl(relay), relay })).status).toBe(200);
    expect(await mailTo(address)).toHaveLength(6);
  });

  it("takes each relay id once", async () => {
    const relay = newRelay();
    expect((await post("/auth/email-link", { email: newEmail(), continue_url: finishUrl(relay), relay })).status).toBe(200);
    const again = await post("/auth/email-link", { email: newEmail(), continue_url: finishUrl(relay), relay });
    expect(again.status).toBe(409);
  });
});

describe("relay codes", () => {
  it("hands a 6-digit code for the link and takes it back once, as a link that signs in", async () => {
    const { address, relay, page } = await requestLink();
    const handed = await post("/auth/relay/hand", { nonce: relay, link: page });
    expect(handed.status).toBe(200);
    expect(handed.body.code).toMatch(/^\d{6}$/);

    const taken = await post("/auth/relay/take", { nonce: relay, code: handed.body.code });
    expect(taken.status).toBe(200);
    expect(taken.body).toEqual({ link: page });
    expect(await signInWithLink(address, taken.body.link)).toMatch(/\S/);

    const twice = await post("/auth/relay/take", { nonce: relay, code: handed.body.code });
    expect([twice.status, twice.body.code]).toEqual([410, "code_used"]);
    const handAgain = await post("/auth/relay/hand", { nonce: relay, link: page });
    expect([handAgain.status, handAgain.body.code]).toEqual([410, "code_used"]);
  });

  it("takes the mailed link itself as well as the page it leads to", async () => {
    const { relay, mail } = await requestLink();
    const handed = await post("/auth/relay/hand", { nonce: relay, link: mail.link });
    expect(handed.status).toBe(200);
    expect((await post("/auth/relay/take", { nonce: relay, code: handed.body.code })).body.link).toBe(mail.link);
  });

  it("refuses to hand links that are not the relay's", async () => {
    const mine = await requestLink();
    const other = await requestLink();
    const withCode = (page: string, oobCode: string) => {
      const url = new URL(page);
      url.searchParams.set("oobCode", oobCode);
      return url.href;
    };
    const cases: [string, unknown, number, string][] = [
      ["a relay nobody asked for", { nonce: newRelay(), link: mine.page }, 404, "relay_not_found"],
      ["another link's code", { nonce: mine.relay, link: withCode(mine.page, other.oobCode) }, 400, "invalid_link"],
      ["another relay's whole link", { nonce: mine.relay, link: other.page }, 400, "invalid_link"],
      ["the code on another site", { nonce: mine.relay, link: mine.page.replace(WEB, "https://elsewhere.example") }, 400, "invalid_link"],
      ["no sign-in mode", { nonce: mine.relay, link: mine.page.replace("mode=signIn", "mode=verifyEmail") }, 400, "invalid_link"],
      ["no address at all", { nonce: mine.relay, link: "one moment" }, 400, "invalid_link"],
      ["a malformed relay id", { nonce: "12345", link: mine.page }, 400, "invalid_relay"],
      ["no link", { nonce: mine.relay }, 400, "bad_request"],
    ];
    for (const [name, body, status, code] of cases) {
      const answer = await post("/auth/relay/hand", body);
      expect([name, answer.status, answer.body.code]).toEqual([name, status, code]);
    }
    // None of them spoiled the real hand-over.
    const handed = await post("/auth/relay/hand", { nonce: mine.relay, link: mine.page });
    expect((await post("/auth/relay/take", { nonce: mine.relay, code: handed.body.code })).status).toBe(200);
  });

  it("keeps a code for 30 minutes", async () => {
    const early = await requestLink();
    const late = await requestLink();
    const earlyCode = (await post("/auth/relay/hand", { nonce: early.relay, link: early.page })).body.code as string;
    const lateCode = (await post("/auth/relay/hand", { nonce: late.relay, link: late.page })).body.code as string;
    await control(service, "POST", "/clock", { advance_ms: 29 * 60_000 });
    expect((await post("/auth/relay/take", { nonce: early.relay, code: earlyCode })).status).toBe(200);
    await control(service, "POST", "/clock", { advance_ms: 60_000 });
    const expired = await post("/auth/relay/take", { nonce: late.relay, code: lateCode });
    expect([expired.status, expired.body.code]).toEqual([410, "code_expired"]);
  });

  it("refuses wrong codes and closes the relay after five of them", async () => {
    const { relay, page } = await requestLink();
    const code = (await post("/auth/relay/hand", { nonce: relay, link: page })).body.code as string;
    const wrong = String((Number(code) + 1) % 1_000_000).padStart(6, "0");
    for (const attempt of [wrong, "12345", "abcdef", wrong]) {
      const answer = await post("/auth/relay/take", { nonce: relay, code: attempt });
      expect([answer.status, answer.body.code]).toEqual([400, "wrong_code"]);
    }
    const fifth = await post("/auth/relay/take", { nonce: relay, code: wrong });
    expect([fifth.status, fifth.body.code]).toEqual([429, "too_many_attempts"]);
    const right = await post("/auth/relay/take", { nonce: relay, code });
    expect([right.status, right.body.code]).toEqual([429, "too_many_attempts"]);
  });

  it("takes a code typed with spaces, and a new hand-over replaces the old code", async () => {
    const { relay, page } = await requestLink();
    const first = (await post("/auth/relay/hand", { nonce: relay, link: page })).body.code as string;
    let second = first;
    while (second === first) second = (await post("/auth/relay/hand", { nonce: relay, link: page })).body.code as string;
    expect((await post("/auth/relay/take", { nonce: relay, code: first })).status).toBe(400);
    const spaced = `${second.slice(0, 3)} ${second.slice(3)}`;
    expect((await post("/auth/relay/take", { nonce: relay, code: spaced })).body.link).toBe(page);
  });

  it.each([
    ["a relay nobody asked for", () => ({ nonce: newRelay(), code: "123456" }), 404, "relay_not_found"],
    ["no code", () => ({ nonce: newRelay() }), 400, "bad_request"],
  ])("take refuses %s", async (_name, body, status, code) => {
    const answer = await post("/auth/relay/take", body());
    expect([answer.status, answer.body.code]).toEqual([status, code]);
  });

  it("answers before a hand-over that there is no code yet", async () => {
    const { relay } = await requestLink();
    const answer = await post("/auth/relay/take", { nonce: relay, code: "123456" });
    expect([answer.status, answer.body.code]).toEqual([404, "relay_not_found"]);
  });

  it("keeps links and codes out of the request log", async () => {
    const { relay, page, oobCode } = await requestLink();
    const code = (await post("/auth/relay/hand", { nonce: relay, link: page })).body.code as string;
    await post("/auth/relay/take", { nonce: relay, code });
    const log = (await control(service, "GET", "/requests?path=/auth/relay/*")).body.requests as LoggedRequest[];
    const mine = log.filter((r) => (r.body as { nonce?: string }).nonce === relay);
    expect(mine.map((r) => r.path)).toEqual(["/api/v1/auth/relay/hand", "/api/v1/auth/relay/take"]);
    expect(mine[0]!.body).toEqual({ nonce: relay, link: expect.stringMatching(/^sha256:[0-9a-f]{16}$/) });
    expect(mine[1]!.body).toEqual({ nonce: relay, code: expect.stringMatching(/^sha256:[0-9a-f]{16}$/) });
    expect(JSON.stringify(log)).not.toContain(oobCode);
  });

  it("lets the web app call the relay routes with only a JSON content type", async () => {
    const preflight = await fetch(service.apiOrigin + "/api/v1/auth/relay/take", {
      method: "OPTIONS",
      headers: { Origin: WEB, "Access-Control-Request-Method": "POST", "Access-Control-Request-Headers": "content-type" },
    });
    expect(preflight.status).toBe(204);
    expect(preflight.headers.get("access-control-allow-origin")).toBe(WEB);
    expect(preflight.headers.get("access-control-allow-headers")).toMatch(/Content-Type/i);
  });
});

describe("POST /auth/trouble", () => {
  it("stores the report", async () => {
    const code = `auth/test-${randomUUID()}`;
    const answer = await post("/auth/trouble", { code, method: "google", redirect: true, adding: false, browser: "Safari iOS" });
    expect(answer.status).toBe(204);
    const reports = (await control(service, "GET", "/sign-in-trouble")).body.reports as { code: string }[];
    expect(reports.filter((r) => r.code === code)).toEqual([
      { code, method: "google", redirect: true, adding: false, browser: "Safari iOS", at: expect.any(String) },
    ]);
  });

  it.each([
    ["no code", { method: "email", redirect: false, adding: false, browser: "desktop" }],
    ["a flag that is no boolean", { code: "x", method: "email", redirect: "no", adding: false, browser: "desktop" }],
    ["an overlong code", { code: "x".repeat(201), method: "email", redirect: false, adding: false, browser: "desktop" }],
    ["a list", [1, 2]],
  ])("refuses %s", async (_name, body) => {
    expect((await post("/auth/trouble", body)).status).toBe(400);
  });
});

describe("POST /auth/same-email", () => {
  const mina = seedPerson("mina");
  const claims = (extra: Record<string, unknown> = {}) => JSON.stringify({ sub: randomUUID(), email: mina.email, email_verified: true, ...extra });
  const jwt = (payload: string) => `${Buffer.from('{"alg":"none"}').toString("base64url")}.${Buffer.from(payload).toString("base64url")}.`;

  it.each([
    ["a provider's JSON token", "google.com", { access_token: claims(), id_token: "" }],
    ["a JWT", "github.com", { access_token: jwt(claims()), id_token: "" }],
    ["Apple's identity token", "apple.com", { access_token: "", id_token: jwt(claims()) }],
  ])("answers a sign-in link for the existing account, confirmed by %s", async (_name, provider, tokens) => {
    const answer = await post("/auth/same-email", { provider, email: mina.email.toUpperCase(), ...tokens });
    expect(answer.status).toBe(200);
    expect(answer.body).toEqual({ email: mina.email, link: expect.stringContaining("mode=signIn") });
    expect(new URL(new URL(answer.body.link).searchParams.get("continueUrl")!).origin).toBe(WEB);
    expect(await signInWithLink(mina.email, answer.body.link)).toBe("seed-mina");
  });

  it.each([
    ["an unknown provider", { provider: "example.com", access_token: claims() }, 400, "bad_request"],
    ["a token that cannot be confirmed", { provider: "google.com", access_token: "FirebaseAuthEmulatorFakeAccessToken_google.com" }, 403, "provider_unverified"],
    ["Apple without its identity token", { provider: "apple.com", access_token: claims(), id_token: "" }, 403, "provider_unverified"],
    ["a token for another address", { provider: "google.com", access_token: claims({ email: "someone@vorpin.test" }) }, 403, "provider_mismatch"],
    ["an address the provider has not confirmed", { provider: "google.com", access_token: claims({ email_verified: false }) }, 403, "email_unverified"],
  ])("refuses %s", async (_name, body, status, code) => {
    const answer = await post("/auth/same-email", { email: mina.email, id_token: "", ...body });
    expect([answer.status, answer.body.code]).toEqual([status, code]);
  });

  it("refuses an address without an account, and keeps the tokens out of the log", async () => {
    const address = newEmail();
    const token = JSON.stringify({ sub: "x", email: address, email_verified: true, nonce: randomBytes(8).toString("hex") });
    const answer = await post("/auth/same-email", { provider: "google.com", email: address, access_token: token, id_token: "" });
    expect([answer.status, answer.body.code]).toEqual([404, "no_account"]);
    const log = (await control(service, "GET", "/requests?path=/auth/same-email")).body.requests as LoggedRequest[];
    expect(log.at(-1)!.body).toMatchObject({ email: address, access_token: expect.stringMatching(/^sha256:/) });
    expect(JSON.stringify(log)).not.toContain(token.slice(-20));
  });
});

describe("sign-in link origins", () => {
  it("lead to the configured web app origin as well as the allowed ones", async () => {
    const other = await startTestService({ webAppOrigin: "https://app.vorpin.test" });
    try {
      const relay = newRelay();
      const sent = await fetch(other.apiOrigin + "/api/v1/auth/email-link", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ email: newEmail(), continue_url: finishUrl(relay, "https://app.vorpin.test"), relay }),
      });
      expect(sent.status).toBe(200);
    } finally {
      await other.stop();
    }
  });
});

describe("mail outbox", () => {
  it("lists mail per address, newest last, and empties on DELETE and on reset", async () => {
    const a = newEmail();
    const b = newEmail();
    const first = await requestLink(a);
    await requestLink(b);
    const second = await requestLink(a);
    expect((await mailTo(a)).map((m) => m.link)).toEqual([first.mail.link, second.mail.link]);
    expect((await mailTo(a.toUpperCase())).map((m) => m.to)).toEqual([a, a]);
    const all = (await control(service, "GET", "/mail")).body.mail as Mail[];
    expect(all.slice(-3).map((m) => m.to)).toEqual([a, b, a]);
    expect(service.mail.list(b)).toHaveLength(1);

    expect((await control(service, "DELETE", "/mail")).status).toBe(204);
    expect((await control(service, "GET", "/mail")).body.mail).toEqual([]);

    await requestLink(a);
    expect((await control(service, "POST", "/clock", { advance_ms: 60_000 })).body).toEqual({ offset_ms: 60_000 });
    expect((await control(service, "POST", "/clock", { advance_ms: -1 })).status).toBe(400);
    await control(service, "POST", "/reset");
    expect((await control(service, "GET", "/mail")).body.mail).toEqual([]);
    expect((await control(service, "POST", "/clock", { advance_ms: 0 })).body).toEqual({ offset_ms: 0 });
    // Relays live in the database, which reset made anew.
    const handed = await post("/auth/relay/hand", { nonce: first.relay, link: first.page });
    expect(handed.status).toBe(404);
  });
});
