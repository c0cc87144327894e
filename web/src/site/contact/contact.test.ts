import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BOT_CHECK_UNAVAILABLE, forgetBotCheck, loadBotCheck } from "./botCheck.js";
import { ContactRefused, failureText, messageFields, NOT_SENT, SEND_FAILED, sendContact, TIMED_OUT } from "./sendContact.js";

const URL_ = "https://captcha.example/enterprise.js?render=explicit";
type ProviderWindow = Window & { grecaptcha?: unknown };

beforeEach(() => {
  forgetBotCheck();
  document.head.innerHTML = "";
  delete (window as ProviderWindow).grecaptcha;
});
afterEach(() => vi.useRealTimers());

const provider = () => ({ ready: (cb: () => void) => cb(), render: vi.fn(() => 0), reset: vi.fn() });

describe("loadBotCheck", () => {
  it("adds the loader once for every caller and answers when the provider is ready", async () => {
    vi.useFakeTimers();
    const first = loadBotCheck(URL_);
    const second = loadBotCheck(URL_);
    expect(second).toBe(first);
    const scripts = document.querySelectorAll("script");
    expect(scripts).toHaveLength(1);
    expect([scripts[0]!.src, scripts[0]!.async, scripts[0]!.defer]).toEqual([URL_, true, true]);
    const ready = provider();
    (window as ProviderWindow).grecaptcha = { enterprise: ready };
    scripts[0]!.dispatchEvent(new Event("load"));
    await vi.advanceTimersByTimeAsync(50);
    await expect(first).resolves.toBe(ready);
    // Ready now: no further script.
    await expect(loadBotCheck(URL_)).resolves.toBe(ready);
    expect(document.querySelectorAll("script")).toHaveLength(1);
  });

  it("gives up after 15 seconds, removes the script and starts afresh on the next call", async () => {
    vi.useFakeTimers();
    const attempt = loadBotCheck(URL_);
    const failed = expect(attempt).rejects.toThrow(BOT_CHECK_UNAVAILABLE);
    await vi.advanceTimersByTimeAsync(14_999);
    expect(document.querySelectorAll("script")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await failed;
    expect(document.querySelectorAll("script")).toHaveLength(0);
    const next = loadBotCheck(URL_);
    expect(next).not.toBe(attempt);
    expect(document.querySelectorAll("script")).toHaveLength(1);
    document.querySelector("script")!.dispatchEvent(new Event("error"));
    await expect(next).rejects.toThrow(BOT_CHECK_UNAVAILABLE);
    expect(document.querySelectorAll("script")).toHaveLength(0);
  });

  it("fails at once without a loader address", async () => {
    await expect(loadBotCheck(null)).rejects.toThrow(BOT_CHECK_UNAVAILABLE);
    expect(document.querySelectorAll("script")).toHaveLength(0);
  });
});

describe("sending a contact message", () => {
  const fields = { name: " Ada ", email: " ada@example.test ", message: "  Hello there, team.  ", website: "  ", topic: "Something else" as const };

  it("trims what people typed but sends the hidden field as it is", () => {
    expect(messageFields(fields)).toEqual({ name: "Ada", email: "ada@example.test", message: "Hello there, team.", website: "  ", topic: "Something else" });
  });

  it("posts JSON alone: no bearer token, no time zone, no cookies", async () => {
    const fetch = vi.fn(async (_url: string, _init?: RequestInit) => new Response(JSON.stringify({ received: true }), { status: 200 }));
    vi.stubGlobal("fetch", fetch);
    await sendContact(messageFields(fields), "4f7c1b5e-0f4e-4a8b-9d5e-2c1a3b4d5e6f", "tok", new AbortController().signal);
    const [url, init] = fetch.mock.calls[0]!;
    expect(url).toMatch(/\/api\/v1\/contact$/);
    expect(init!.headers).toEqual({ "Content-Type": "application/json" });
    expect(init!.credentials).toBe("omit");
    expect(JSON.parse(init!.body as string)).toEqual({ ...messageFields(fields), request_id: "4f7c1b5e-0f4e-4a8b-9d5e-2c1a3b4d5e6f", captcha_token: "tok" });
  });

  it.each([
    [new Response(JSON.stringify({ message: "Slow down, please." }), { status: 429 }), "Slow down, please."],
    [new Response(JSON.stringify({ code: "x" }), { status: 400 }), NOT_SENT],
    [new Response("<html>", { status: 502 }), NOT_SENT],
  ])("turns a refusal into its message", async (answer, text) => {
    vi.stubGlobal("fetch", async () => answer);
    const error = await sendContact(messageFields(fields), "id", "tok", new AbortController().signal).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ContactRefused);
    expect(failureText(error, false)).toBe(text);
  });

  it("words a time-out and a lost connection apart", () => {
    expect(failureText(new DOMException("aborted", "AbortError"), true)).toBe(TIMED_OUT);
    expect(failureText(new TypeError("Failed to fetch"), false)).toBe(SEND_FAILED);
  });
});
