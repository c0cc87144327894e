import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { COOKIE_CHOICE_EVENT, CHOICE_VALID_MS, forgetKeptCookieChoice, readCookieChoice, saveCookieChoice } from "./cookieChoice.js";
import { appLink, isPublicPath, publicHostRedirect, publicPage, removeManifestOnPublicHost, type SiteHosts } from "./hosts.js";

const NOW = 1_760_000_000_000;

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  forgetKeptCookieChoice();
});
afterEach(() => forgetKeptCookieChoice());

describe("readCookieChoice", () => {
  const good = { version: 1, attribution: true, analytics: true, advertising: false, at: NOW - 1000 };
  it.each<[string, unknown, boolean]>([
    ["a choice made a moment ago", good, true],
    ["analytics that are not a boolean (not tested here)", { ...good, analytics: "yes" }, true],
    ["a choice one ms short of 180 days", { ...good, at: NOW - CHOICE_VALID_MS + 1 }, true],
    ["a choice 180 days old", { ...good, at: NOW - CHOICE_VALID_MS }, false],
    ["a choice from the future", { ...good, at: NOW + 1 }, false],
    ["another version", { ...good, version: 2 }, false],
    ["attribution as text", { ...good, attribution: "true" }, false],
    ["a time as text", { ...good, at: String(NOW) }, false],
    ["an array", [good], false],
    ["null", null, false],
  ])("%s is %s", (_case, stored, valid) => {
    localStorage.setItem("vorpin.cookie-choice", JSON.stringify(stored));
    expect(readCookieChoice(NOW) !== null).toBe(valid);
  });

  it("treats text that is not JSON as no choice", () => {
    localStorage.setItem("vorpin.cookie-choice", "{version: 1");
    expect(readCookieChoice(NOW)).toBeNull();
  });
});

describe("saveCookieChoice", () => {
  it("writes the record, announces it, and drops the kept arrival when attribution is refused", () => {
    const heard = vi.fn();
    window.addEventListener(COOKIE_CHOICE_EVENT, heard);
    sessionStorage.setItem("vorpin.arrival", JSON.stringify({ landing: "/", source: "news" }));
    expect(saveCookieChoice(true, true, false, NOW)).toBe(true);
    expect(JSON.parse(localStorage.getItem("vorpin.cookie-choice")!)).toEqual({ version: 1, attribution: true, analytics: true, advertising: false, at: NOW });
    expect(sessionStorage.getItem("vorpin.arrival")).not.toBeNull();
    expect(saveCookieChoice(false, undefined, undefined, NOW)).toBe(true);
    expect(sessionStorage.getItem("vorpin.arrival")).toBeNull();
    expect(heard).toHaveBeenCalledTimes(2);
    window.removeEventListener(COOKIE_CHOICE_EVENT, heard);
  });

  it("keeps the choice for this visit when local storage refuses it, under the same 180 days", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(saveCookieChoice(true, false, false, NOW)).toBe(false);
    expect(localStorage.getItem("vorpin.cookie-choice")).toBeNull();
    expect(readCookieChoice(NOW + 5)).toMatchObject({ attribution: true, at: NOW });
    expect(readCookieChoice(NOW + CHOICE_VALID_MS)).toBeNull();
  });
});

const hosts: SiteHosts = { apex: "vorpin.example", www: "www.vorpin.example", webAppOrigin: "https://app.vorpin.example" };

describe("public paths", () => {
  it.each([
    ["/", "/"],
    ["", "/"],
    ["/pricing", "/pricing"],
    ["/pricing/", "/pricing"],
    ["/pricing//", null],
    ["/pricing/plans", null],
    ["/Pricing", null],
    ["/signin", null],
    ["/cookies", "/cookies"],
  ])("%s is the public page %s", (path, page) => {
    expect(publicPage(path)).toBe(page);
    expect(isPublicPath(path)).toBe(page !== null);
  });
});

describe("appLink", () => {
  it("leads to the web app origin from a public host only", () => {
    expect(appLink("/signin?next=%2Fnew", true, hosts.webAppOrigin)).toBe("https://app.vorpin.example/signin?next=%2Fnew");
    expect(appLink("/signin", false, hosts.webAppOrigin)).toBe("/signin");
  });

  it("takes only the client's own paths", () => {
    expect(() => appLink("//evil.example/x", true, hosts.webAppOrigin)).toThrow();
    expect(() => appLink("https://evil.example/", true, hosts.webAppOrigin)).toThrow();
  });
});

describe("publicHostRedirect", () => {
  const page = (hostname: string, search = "", hash = "") => ({ hostname, pathname: "", search, hash, replace: vi.fn() });

  it("replaces an app address on a public host with the same address on the web app origin", () => {
    const p = page("www.vorpin.example", "?x=1&y=%20", "#top");
    expect(publicHostRedirect("/p/ab12/chat", p, hosts)).toBe(true);
    expect(p.replace).toHaveBeenCalledWith("https://app.vorpin.example/p/ab12/chat?x=1&y=%20#top");
  });

  it.each([
    ["a public page", "vorpin.example", "/downloads/"],
    ["the web app origin", "app.vorpin.example", "/p/ab12/chat"],
    ["a host that only ends like the public one", "evilvorpin.example", "/p/ab12"],
  ])("leaves %s alone", (_case, hostname, path) => {
    const p = page(hostname);
    expect(publicHostRedirect(path, p, hosts)).toBe(false);
    expect(p.replace).not.toHaveBeenCalled();
  });

  it("keeps a path that starts with two slashes on the web app origin", () => {
    const p = page("vorpin.example");
    publicHostRedirect("//evil.example/x", p, hosts);
    expect(new URL(p.replace.mock.calls[0]![0] as string).origin).toBe("https://app.vorpin.example");
  });
});

describe("removeManifestOnPublicHost", () => {
  it("removes every manifest link on a public host and none elsewhere", () => {
    document.head.innerHTML = '<link rel="manifest" href="/manifest.webmanifest"><link rel="icon" href="/favicon.svg"><link rel="manifest" href="/other">';
    removeManifestOnPublicHost(false);
    expect(document.querySelectorAll('link[rel="manifest"]')).toHaveLength(2);
    removeManifestOnPublicHost(true);
    expect(document.querySelectorAll('link[rel="manifest"]')).toHaveLength(0);
    expect(document.querySelectorAll('link[rel="icon"]')).toHaveLength(1);
  });
});
