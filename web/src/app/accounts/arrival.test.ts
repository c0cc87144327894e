// @vitest-environment-options {"url": "https://vorpin.io/pricing?utm_source=news&utm_medium=email"}
import { beforeEach, describe, expect, it, vi } from "vitest";
import { forgetKeptCookieChoice, saveCookieChoice } from "../publicSite/index.js";
import { recordArrival } from "./arrival.js";

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  forgetKeptCookieChoice();
});

const kept = () => JSON.parse(sessionStorage.getItem("vorpin.arrival") ?? "null");

describe("sign-up attribution", () => {
  it("is kept only with the visitor's consent to it", () => {
    recordArrival();
    expect(kept()).toBeNull();
    saveCookieChoice(true);
    recordArrival();
    expect(kept()).toEqual({ landing: "/pricing", source: "news", medium: "email" });
    saveCookieChoice(false);
    expect(kept()).toBeNull();
  });

  it("follows a choice that only this visit holds, when storage refused it", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementationOnce(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(saveCookieChoice(true)).toBe(false);
    recordArrival();
    expect(kept()).toMatchObject({ source: "news" });
  });
});
