import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../api/errors.js";
import { page } from "./page.js";
import { checkSession, guardedToken, installSessionGuard, sessionMismatch, writeSessionKey } from "./sessionGuard.js";
import { sessionKey } from "./storage.js";

let reloads: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  reloads = vi.spyOn(page, "reload").mockImplementation(() => {});
});

/** Settled value of a promise within a few turns, or "pending". */
async function outcome(promise: Promise<unknown>): Promise<unknown> {
  const pending = Symbol("pending");
  const result = await Promise.race([
    promise.then(
      (value) => ({ value }),
      (error: unknown) => ({ error }),
    ),
    new Promise((resolve) => setTimeout(() => resolve(pending), 20)),
  ]);
  return result === pending ? "pending" : result;
}

describe("the session guard", () => {
  it.each([
    { stored: null, user: "u1", mismatch: false },
    { stored: "1", user: "u1", mismatch: false },
    { stored: "u1", user: "u1", mismatch: false },
    { stored: "u2", user: null, mismatch: false },
    { stored: "u2", user: "u1", mismatch: true },
  ])("stored $stored with user $user: mismatch $mismatch", ({ stored, user, mismatch }) => {
    if (stored !== null) localStorage.setItem(sessionKey(2), stored);
    expect(sessionMismatch(2, user)).toBe(mismatch);
    // Another slot's key says nothing about this one.
    expect(sessionMismatch(1, user)).toBe(false);
  });

  it("reloads once, then reports a mismatch the reload did not cure", () => {
    localStorage.setItem(sessionKey(0), "other");
    expect(checkSession(0, "mine")).toBe("reloading");
    expect(checkSession(0, "mine")).toBe("stuck");
    expect(reloads).toHaveBeenCalledTimes(1);
  });

  it("allows a new reload once a check found the session in order again", () => {
    localStorage.setItem(sessionKey(0), "other");
    checkSession(0, "mine");
    writeSessionKey(0, "mine");
    expect(checkSession(0, "mine")).toBe("ok");
    writeSessionKey(0, "third");
    expect(checkSession(0, "mine")).toBe("reloading");
    expect(reloads).toHaveBeenCalledTimes(2);
  });

  it("answers the token while the session matches", async () => {
    writeSessionKey(3, "mine");
    await expect(guardedToken(3, "mine", async () => "tok")).resolves.toBe("tok");
  });

  it("holds the token back while the page reloads, and fails it when reloading did not help", async () => {
    localStorage.setItem(sessionKey(3), "other");
    const token = vi.fn(async () => "tok");
    expect(await outcome(guardedToken(3, "mine", token))).toBe("pending");
    const second = (await outcome(guardedToken(3, "mine", token))) as { error?: unknown };
    expect(second.error).toBeInstanceOf(ApiError);
    expect((second.error as ApiError).code).toBe("account_changed");
    expect(token).not.toHaveBeenCalled();
  });
});

describe("watching other tabs", () => {
  let remove = () => {};
  afterEach(() => remove());

  it.each([
    { key: sessionKey(1), reloads: 1 },
    { key: null, reloads: 1 },
    { key: sessionKey(0), reloads: 0 },
    { key: "vorpin.accounts", reloads: 0 },
  ])("a storage change of $key reloads $reloads time(s)", ({ key, reloads: expected }) => {
    remove = installSessionGuard(1, () => "mine");
    localStorage.setItem(sessionKey(1), "other");
    window.dispatchEvent(new StorageEvent("storage", { key }));
    expect(reloads).toHaveBeenCalledTimes(expected);
  });

  it("checks again when the page is shown", () => {
    remove = installSessionGuard(1, () => "mine");
    localStorage.setItem(sessionKey(1), "other");
    window.dispatchEvent(new Event("pageshow"));
    expect(reloads).toHaveBeenCalledTimes(1);
    remove();
    sessionStorage.clear();
    window.dispatchEvent(new Event("pageshow"));
    expect(reloads).toHaveBeenCalledTimes(1);
  });
});
