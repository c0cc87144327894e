import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, apiBase, setClock, systemClock } from "../api/index.js";
import { continueAddress, sendSignInLink } from "./emailLink.js";
import { CODE_CHECK_FAILED, CODE_OFFLINE, CODE_TIMEOUT, HANDOFF_FAILED, TAKE_TIMEOUT_MS, takeRelayCode } from "./relayCode.js";
import { readRelays } from "./relays.js";
import { reportSignInTrouble } from "./trouble.js";

const RELAY = "0123456789abcdef0123456789abcdef";

function answer(status: number, body: unknown): Response {
  const text = typeof body === "string" ? body : JSON.stringify(body);
  return new Response(status === 204 ? null : text, { status, headers: { "Content-Type": "application/json" } });
}

function stubFetch(respond: (url: string, init: RequestInit) => Response | Promise<Response>) {
  const fetchMock = vi.fn(async (input: string | URL, init: RequestInit = {}) => respond(String(input), init));
  vi.stubGlobal("fetch", fetchMock);
  return fetchMock;
}

beforeEach(() => localStorage.clear());

describe("takeRelayCode", () => {
  it("sends only the nonce and code, with a JSON type and no token, and answers the link", async () => {
    const fetchMock = stubFetch(() => answer(200, { link: "http://x/finish?oobCode=1" }));
    await expect(takeRelayCode(RELAY, "123456")).resolves.toBe("http://x/finish?oobCode=1");
    const [url, init] = fetchMock.mock.calls[0]!;
    expect(url).toBe(apiBase + "/auth/relay/take");
    expect(init!.method).toBe("POST");
    expect(new Headers(init!.headers).get("Content-Type")).toBe("application/json");
    expect([...new Headers(init!.headers).keys()]).toEqual(["content-type"]);
    expect(JSON.parse(String(init!.body))).toEqual({ nonce: RELAY, code: "123456" });
  });

  it.each([
    ["an error with its own words", () => answer(400, { code: "wrong_code", message: "That code is not right." }), 400, "wrong_code", "That code is not right."],
    ["an error without a body", () => answer(410, "<html>"), 410, "error", CODE_CHECK_FAILED],
    ["an answer without a link", () => answer(200, { ok: true }), 0, "invalid_handoff", HANDOFF_FAILED],
    ["no answer at all", () => Promise.reject(new TypeError("Failed to fetch")), 0, "offline", CODE_OFFLINE],
  ])("turns %s into an ApiError", async (_, respond, status, code, message) => {
    stubFetch(respond);
    const error: unknown = await takeRelayCode(RELAY, "123456").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status, code, message });
  });

  it("gives up after fifteen seconds without an answer", async () => {
    const timers: { run: () => void; ms: number }[] = [];
    const restore = setClock({ ...systemClock, setTimeout: (run, ms) => timers.push({ run, ms }), clearTimeout: () => {} });
    try {
      stubFetch((_, init) => new Promise((_, reject) => init.signal!.addEventListener("abort", () => reject(init.signal!.reason))));
      const taking = takeRelayCode(RELAY, "123456").catch((e: unknown) => e);
      await vi.waitFor(() => expect(timers).toHaveLength(1));
      expect(timers[0]!.ms).toBe(TAKE_TIMEOUT_MS);
      timers[0]!.run();
      expect(await taking).toMatchObject({ status: 0, code: "sign_in_timeout", message: CODE_TIMEOUT });
    } finally {
      restore();
    }
  });
});

describe("sendSignInLink", () => {
  it("builds the finish address with next, slot and relay only where they say something", () => {
    expect(continueAddress("/", 0, RELAY)).toBe(location.origin + "/signin/finish?relay=" + RELAY);
    const full = new URL(continueAddress("/p/ab12/chat?message=m_1", 2, RELAY));
    expect([...full.searchParams]).toEqual([["next", "/p/ab12/chat?message=m_1"], ["slot", "2"], ["relay", RELAY]]);
  });

  it("asks the service with the relay it remembers, and stores the address", async () => {
    const fetchMock = stubFetch(() => answer(200, { sent: true }));
    const sdk = vi.fn(async () => {});
    const relay = await sendSignInLink("ann@vorpin.test", "/tasks", 1, sdk);
    expect(relay).toMatch(/^[0-9a-f]{32}$/);
    expect(readRelays()[0]).toBe(relay);
    expect(localStorage.getItem("vorpin.emailForSignIn")).toBe("ann@vorpin.test");
    const [url, init] = fetchMock.mock.calls[0]!;
    expect(url).toBe(apiBase + "/auth/email-link");
    expect(JSON.parse(String(init!.body))).toEqual({
      email: "ann@vorpin.test",
      relay,
      continue_url: location.origin + "/signin/finish?next=%2Ftasks&slot=1&relay=" + relay,
    });
    expect(sdk).not.toHaveBeenCalled();
  });

  it.each([
    ["the service fails inside", () => answer(500, { code: "internal" })],
    ["the service cannot be reached", () => Promise.reject(new TypeError("Failed to fetch"))],
  ])("falls back to the sign-in SDK's own mail when %s", async (_, respond) => {
    stubFetch(respond);
    const sdk = vi.fn(async () => {});
    const relay = await sendSignInLink("ann@vorpin.test", "/", 0, sdk);
    expect(sdk).toHaveBeenCalledWith(0, "ann@vorpin.test", location.origin + "/signin/finish?relay=" + relay);
    expect(localStorage.getItem("vorpin.emailForSignIn")).toBe("ann@vorpin.test");
  });

  it("shows what the service refused instead of mailing anyway", async () => {
    stubFetch(() => answer(400, { code: "auth/invalid-email", message: "no" }));
    const sdk = vi.fn(async () => {});
    await expect(sendSignInLink("not-an-address", "/", 0, sdk)).rejects.toMatchObject({ status: 400, code: "auth/invalid-email" });
    expect(sdk).not.toHaveBeenCalled();
    expect(localStorage.getItem("vorpin.emailForSignIn")).toBeNull();
  });
});

describe("reportSignInTrouble", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("posts the report without a token and never throws", async () => {
    const fetchMock = stubFetch(() => Promise.reject(new TypeError("Failed to fetch")));
    expect(() => reportSignInTrouble("auth/internal-error", "google", true)).not.toThrow();
    const [url, init] = fetchMock.mock.calls[0]!;
    expect(url).toBe(apiBase + "/auth/trouble");
    expect([...new Headers(init!.headers).keys()]).toEqual(["content-type"]);
    expect(JSON.parse(String(init!.body))).toEqual({ code: "auth/internal-error", method: "google", redirect: false, adding: true, browser: "desktop" });
  });

  it.each([
    ["Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 CriOS/120.0 Mobile/15E148", "Chrome iOS"],
    ["Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 FxiOS/120.0 Mobile/15E148", "Firefox iOS"],
    ["Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Version/17.0 Mobile/15E148 Safari/604.1", "Safari iOS"],
    ["Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 Chrome/120.0 Mobile Safari/537.36", "Android"],
  ])("names the browser of %s", async (ua, browser) => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue(ua);
    const fetchMock = stubFetch(() => answer(204, null));
    reportSignInTrouble("vorpin/relay-code", "email", false);
    expect(JSON.parse(String(fetchMock.mock.calls[0]![1]!.body))).toMatchObject({ browser, redirect: true });
  });
});
