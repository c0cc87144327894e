// @vitest-environment-options {"url": "https://vorpin.example/pricing?utm_source=news&utm_medium=a%3Cb&ref=x"}
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CHOICE_VALID_MS, forgetKeptCookieChoice, saveCookieChoice } from "../../app/publicSite/index.js";
import { forgetLastPageView, marketingAnalytics, measuredPage, type AnalyticsSettings, type AnalyticsWorld } from "./marketingAnalytics.js";

const settings: AnalyticsSettings = {
  analyticsId: "G-ABCDE12345",
  adsId: "AW-12345678901",
  tagScriptUrl: "https://tags.example/gtag/js",
  webAppOrigin: "https://app.vorpin.example",
  apex: "vorpin.example",
  www: "www.vorpin.example",
  storeHost: "apps.microsoft.com",
};

let now = 1_760_000_000_000;
const world = (inShell = false): AnalyticsWorld => ({ window, inShell, settings, now: () => now });
type Tagged = Window & { dataLayer?: IArguments[]; gtag?: unknown } & Record<string, unknown>;
const win = window as unknown as Tagged;
const layer = () => (win.dataLayer ?? []).map((entry) => Array.from(entry));
const events = (name: string) => layer().filter((e) => e[0] === "event" && e[1] === name);
const disabled = () => win["ga-disable-" + settings.analyticsId];
let stops: (() => void)[] = [];
const run = (w = world()) => {
  const stop = marketingAnalytics(w);
  stops.push(stop);
  return stop;
};

beforeEach(() => {
  localStorage.clear();
  forgetKeptCookieChoice();
  forgetLastPageView();
  delete win.dataLayer;
  delete win.gtag;
  document.head.innerHTML = "";
  document.body.innerHTML = "";
  history.replaceState(null, "", "/pricing?utm_source=news&utm_medium=a%3Cb&ref=x");
});
afterEach(() => {
  stops.forEach((stop) => stop());
  stops = [];
  vi.useRealTimers();
});

describe("measuredPage", () => {
  it.each([
    ["https://vorpin.example/pricing/?utm_campaign=spring%20sale&utm_term=" + "x".repeat(101), "https://vorpin.example/pricing?utm_campaign=spring+sale", "Pricing"],
    ["https://www.vorpin.example/", "https://www.vorpin.example/", "Vorpin"],
    ["https://vorpin.example/terms?utm_id=a.b_c-1", "https://vorpin.example/terms?utm_id=a.b_c-1", "Terms"],
  ])("measures %s as %s", (address, location, title) => {
    expect(measuredPage(new URL(address), settings)).toEqual({ location, title });
  });

  it.each([
    "http://vorpin.example/pricing",
    "https://vorpin.example:8443/pricing",
    "https://app.vorpin.example/pricing",
    "https://vorpin.example/pricing/deeper",
    "https://vorpin.example/signin",
  ])("measures nothing on %s", (address) => {
    expect(measuredPage(new URL(address), settings)).toBeNull();
  });
});

describe("marketingAnalytics", () => {
  it("does nothing inside the shell, whatever the choice", () => {
    saveCookieChoice(true, true, true, now);
    run(world(true));
    expect(disabled()).toBe(true);
    expect(document.querySelectorAll("script")).toHaveLength(0);
    expect(win.dataLayer).toBeUndefined();
  });

  it("adds no tag and sends nothing before consent", () => {
    run();
    expect(disabled()).toBe(true);
    expect(document.querySelectorAll("script")).toHaveLength(0);
    expect(layer()).toEqual([]);
  });

  it("loads both tags for a full consent, with the update before one page view of the cleaned address", () => {
    saveCookieChoice(true, true, true, now);
    run();
    const scripts = [...document.querySelectorAll("script")].map((s) => [s.id, s.src, s.async]);
    expect(scripts).toEqual([
      ["vorpin-marketing-analytics", "https://tags.example/gtag/js?id=G-ABCDE12345", true],
      ["vorpin-google-ads", "https://tags.example/gtag/js?id=AW-12345678901", true],
    ]);
    const calls = layer().map((e) => e[0] + " " + (typeof e[1] === "string" ? e[1] : e[1] instanceof Date ? "date" : typeof e[1]));
    expect(calls).toEqual(["set object", "consent default", "js date", "consent update", "config G-ABCDE12345", "set object", "event page_view"]);
    expect(events("page_view")[0]![2]).toEqual({ page_location: "https://vorpin.example/pricing?utm_source=news", page_title: "Pricing", page_referrer: "" });
    expect(disabled()).toBe(false);
    // A new run for the same page sends no second view; another page does.
    stops.pop()!();
    run();
    expect(events("page_view")).toHaveLength(1);
    expect(document.querySelectorAll("script")).toHaveLength(2);
    stops.pop()!();
    history.pushState(null, "", "/downloads");
    run();
    expect(events("page_view").map((e) => (e[2] as Record<string, string>).page_title)).toEqual(["Pricing", "Downloads"]);
  });

  it("with advertising only, loads the ads tag and keeps analytics off", () => {
    saveCookieChoice(false, false, true, now);
    run();
    expect([...document.querySelectorAll("script")].map((s) => s.id)).toEqual(["vorpin-google-ads"]);
    expect(disabled()).toBe(true);
    expect(events("page_view")).toEqual([]);
    const update = layer().find((e) => e[0] === "consent" && e[1] === "update")!;
    expect(update[2]).toEqual({ analytics_storage: "denied", ad_storage: "granted", ad_user_data: "granted", ad_personalization: "denied" });
  });

  it("removes the tags' cookies and denies everything when consent is withdrawn", () => {
    saveCookieChoice(true, true, true, now);
    run();
    document.cookie = "_ga=GA1; path=/";
    document.cookie = "_ga_ABC=GS1; path=/; domain=.vorpin.example";
    document.cookie = "_gcl_au=1; path=/; domain=vorpin.example";
    document.cookie = "_gab=keep; path=/";
    document.cookie = "theme=dark; path=/";
    saveCookieChoice(false, false, false, now);
    expect(document.cookie.split("; ").sort()).toEqual(["_gab=keep", "theme=dark"]);
    expect(layer().at(-1)).toEqual(["consent", "update", { analytics_storage: "denied", ad_storage: "denied", ad_user_data: "denied", ad_personalization: "denied" }]);
    expect(disabled()).toBe(true);
    // Tags once on the page stay; only their consent changed.
    expect(document.querySelectorAll("script")).toHaveLength(2);
  });

  it("evaluates again when the choice reaches 180 days", () => {
    vi.useFakeTimers();
    saveCookieChoice(true, true, false, now);
    run();
    expect(disabled()).toBe(false);
    // The delay is capped at the longest timer a browser keeps; each firing looks again.
    vi.advanceTimersByTime(2_147_483_646);
    expect(disabled()).toBe(false);
    now += CHOICE_VALID_MS;
    vi.advanceTimersByTime(1);
    expect(disabled()).toBe(true);
    expect(layer().at(-1)![1]).toBe("update");
    expect((layer().at(-1)![2] as Record<string, string>).analytics_storage).toBe("denied");
  });

  it("counts clicks on download, store and sign-in links only while analytics is on", () => {
    document.body.innerHTML = `
      <a id="linux" href="https://app.vorpin.example/desktop/updates/1.0.36/linux-x64/Vorpin.deb">Linux</a>
      <a id="win" href="https://app.vorpin.example/desktop/updates/1.0.36/windows-x64/Vorpin.msi"><span id="inner">Windows</span></a>
      <a id="mac" href="https://app.vorpin.example/desktop/updates/1.0.36/Vorpin.pkg">Mac</a>
      <a id="store" href="https://apps.microsoft.com/detail/x">Store</a>
      <a id="open" href="https://app.vorpin.example/signin">Open</a>
      <a id="elsewhere" href="https://vorpin.example/desktop/updates/x">Elsewhere</a>`;
    const click = (id: string) => document.getElementById(id)!.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
    saveCookieChoice(true, false, true, now);
    run();
    click("linux");
    expect(layer().filter((e) => e[0] === "event")).toEqual([]);
    saveCookieChoice(true, true, true, now);
    ["linux", "inner", "mac", "store", "open", "elsewhere"].forEach(click);
    const sent = layer().filter((e) => e[0] === "event" && e[1] !== "page_view").map((e) => [e[1], (e[2] as Record<string, string>).destination]);
    expect(sent).toEqual([
      ["desktop_download", "linux"],
      ["desktop_download", "windows"],
      ["desktop_download", "mac"],
      ["store_click", "microsoft_store"],
      ["app_open_click", "web_app"],
    ]);
  });
});
