import { beforeEach, describe, expect, it } from "vitest";
import { duplicateText, EMAIL_FALLBACK, PROVIDER_FALLBACK, signInErrorText } from "./errorText.js";
import { isOwnRelay, readRelays, rememberRelay } from "./relays.js";
import { safeNextPath } from "./safeNext.js";

describe("safeNextPath", () => {
  it.each([
    ["/p/ab12/chat?message=m_1", "/p/ab12/chat?message=m_1"],
    ["/", "/"],
    ["/signin/mobile?challenge=abc", "/signin/mobile?challenge=abc"],
    ["//evil.example/x", "/"],
    ["/\\evil.example", "/"],
    ["/ok\\path", "/"],
    ["https://evil.example/", "/"],
    ["javascript:alert(1)", "/"],
    ["/a\r\nSet-Cookie: x", "/"],
    ["/a\tb", "/"],
    ["/a\nb", "/"],
    ["", "/"],
    [null, "/"],
    [undefined, "/"],
    ["p/relative", "/"],
  ])("%j -> %j", (next, safe) => {
    expect(safeNextPath(next)).toBe(safe);
  });
});

describe("signInErrorText", () => {
  const exists = "auth/account-exists-with-different-credential";
  it.each([
    [exists, "microsoft", true, "That email already has a Vorpin account, which signs in with another button (often Google). Tap that one and choose the same account, and Microsoft is added to it."],
    [exists, "github", false, "That email already has a Vorpin account, which signs in another way. Use the button you signed in with before (often Google), and GitHub is added to it, so either works from then on."],
    [exists, "email", true, "That email already has a Vorpin account, which signs in with another button (often Google). Tap that one and choose the same account."],
    [exists, null, false, "That email already has a Vorpin account, which signs in another way. Use the button you signed in with before (often Google)."],
    ["auth/operation-not-allowed", "apple", false, "Apple sign-in isn't switched on yet. Use another way for now."],
    ["auth/operation-not-allowed", "email", false, "That sign-in isn't switched on yet. Use another way for now."],
    ["auth/invalid-email", "email", false, "That email doesn't look right. Check it and try again."],
    ["auth/network-request-failed", "google", true, "We couldn't reach the sign-in service. Check your connection and try again."],
    ["auth/popup-blocked", "google", false, "Your browser blocked the sign-in window. Allow pop-ups for vorpin.io and try again."],
    ["auth/internal-error", "google", false, PROVIDER_FALLBACK],
    ["bad_request", "email", false, EMAIL_FALLBACK],
    [null, "email", false, EMAIL_FALLBACK],
  ] as const)("%s (%s, adding %s)", (code, provider, adding, text) => {
    const fallback = provider === "email" || provider === null ? EMAIL_FALLBACK : PROVIDER_FALLBACK;
    expect(signInErrorText(code, fallback, provider, adding)).toBe(text);
  });

  it("names the account that was already here, with Apple's own way out", () => {
    expect(duplicateText("apple", "Ann", "ann@vorpin.test")).toBe(
      "That signed in as Ann (ann@vorpin.test), who is already signed in here. Apple only offers the Apple ID on this device, so add the other account with Google, Microsoft or an email link.",
    );
    expect(duplicateText("google", "Ann", "ann@vorpin.test")).toBe(
      "That signed in as Ann (ann@vorpin.test), who is already signed in here. Try again and choose your other account: on Google's page tap it, or “Use another account”.",
    );
  });
});

describe("the relay list", () => {
  const id = (n: number) => n.toString(16).padStart(32, "0");
  beforeEach(() => localStorage.clear());

  it("keeps the ten newest, newest first, without repeats", () => {
    for (let n = 1; n <= 12; n++) rememberRelay(id(n));
    rememberRelay(id(5));
    const relays = readRelays();
    expect(relays).toEqual([id(5), id(12), id(11), id(10), id(9), id(8), id(7), id(6), id(4), id(3)]);
    expect(isOwnRelay(id(12))).toBe(true);
    expect(isOwnRelay(id(2))).toBe(false);
  });

  it.each([
    ["not JSON", "{"],
    ["not a list", JSON.stringify({ a: 1 })],
    ["wrong forms", JSON.stringify(["ABC", 7, "A".repeat(32), id(1) + "0", id(3)])],
  ])("reads %s as what it can use", (_, stored) => {
    localStorage.setItem("vorpin.relays", stored);
    rememberRelay(id(9));
    expect(readRelays()).toEqual(stored.includes(id(3)) ? [id(9), id(3)] : [id(9)]);
  });
});
