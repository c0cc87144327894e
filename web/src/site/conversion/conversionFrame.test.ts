import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { forgetKeptCookieChoice } from "../../app/publicSite/index.js";
import { ADS_ELEMENT_ID, SEND_TIMEOUT_MS, startConversionFrame, type ConversionSettings, type FrameHost, type FrameMessage } from "./conversionFrame.js";

const SITE = "https://vorpin.example";
const APP = "https://app.vorpin.example";
const NOW = Date.UTC(2026, 5, 1);
const DAY = 86_400_000;
const ID = "ab".repeat(32);
const SETTINGS: ConversionSettings = {
  siteOrigin: SITE,
  webAppOrigin: APP,
  adsId: "AW-12345678901",
  conversionLabel: "subscribe-1",
  tagScriptUrl: "https://tags.example/gtag/js",
};

interface Posted {
  message: unknown;
  target: string;
}

function frame({ origin = SITE, framed = true, settings = SETTINGS } = {}) {
  const posted: Posted[] = [];
  const parent = { postMessage: (message: unknown, target: string) => posted.push({ message, target }) };
  let listener: ((m: FrameMessage) => void) | null = null;
  const global: Record<string, unknown> = {};
  const host: FrameHost = {
    origin,
    parent: framed ? parent : null,
    listen: (l) => {
      listener = l;
    },
    document,
    global,
    now: () => Date.now(),
    setTimeout: (run, ms) => setTimeout(run, ms),
    clearTimeout: (t) => clearTimeout(t as ReturnType<typeof setTimeout>),
  };
  const started = startConversionFrame(host, settings);
  const send = (data: unknown, from: { origin?: string; source?: unknown } = {}) =>
    listener?.({ data, origin: from.origin ?? APP, source: "source" in from ? from.source : parent });
  const dataLayer = () => ((global.dataLayer as IArguments[] | undefined) ?? []).map((entry) => Array.from(entry));
  const conversions = () => dataLayer().filter((e) => e[0] === "event" && e[1] === "conversion");
  return { started, posted, parent, send, dataLayer, conversions, listening: () => listener !== null };
}

const subscription = (transaction_id: unknown = ID) => ({ type: "vorpin:subscription", transaction_id });
const result = (status: string, transaction_id = ID) => ({ message: { type: "vorpin:subscription-result", transaction_id, status }, target: APP });
const choose = (choice: unknown) => localStorage.setItem("vorpin.cookie-choice", typeof choice === "string" ? choice : JSON.stringify(choice));
const consent = (changes: Record<string, unknown> = {}) => ({ version: 1, attribution: true, analytics: false, advertising: true, at: NOW - DAY, ...changes });

/** The tag's event callback, as the tag calls it once the hit is out. */
function reportSent(conversion: unknown[] | undefined): void {
  (conversion?.[2] as { event_callback: () => void }).event_callback();
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  localStorage.clear();
  forgetKeptCookieChoice();
});

afterEach(() => {
  vi.useRealTimers();
  document.getElementById(ADS_ELEMENT_ID)?.remove();
});

describe("the conversion frame", () => {
  it.each([
    ["on another origin", { origin: "https://www.vorpin.example" }],
    ["on the web app origin", { origin: APP }],
    ["outside a frame", { framed: false }],
    ["without a web app origin", { settings: { ...SETTINGS, webAppOrigin: null } }],
  ])("does nothing %s", (_case, options) => {
    choose(consent());
    const f = frame(options);
    expect(f.started).toBe(false);
    expect(f.listening()).toBe(false);
  });

  it.each([
    ["from another origin", subscription(), { origin: "https://evil.example" }],
    ["from the public site itself", subscription(), { origin: SITE }],
    ["from a window that is not the parent", subscription(), { source: {} }],
    ["of another type", { type: "vorpin:subscription-result", transaction_id: ID }, {}],
    ["with an upper-case id", subscription(ID.toUpperCase()), {}],
    ["with a short id", subscription(ID.slice(2)), {}],
    ["with a number for an id", subscription(42), {}],
    ["that is not an object", "vorpin:subscription", {}],
    ["that is null", null, {}],
  ])("ignores a message %s", (_case, data, from) => {
    choose(consent());
    const f = frame();
    f.send(data, from);
    expect(f.posted).toEqual([]);
    expect(f.dataLayer()).toEqual([]);
    expect(document.getElementById(ADS_ELEMENT_ID)).toBeNull();
  });

  it.each([
    ["no stored choice", null],
    ["a malformed choice", "{not json"],
    ["advertising refused", consent({ advertising: false, analytics: true })],
    ["advertising not exactly true", consent({ advertising: "true" })],
    ["another version", consent({ version: 2 })],
    ["a choice 180 days old", consent({ at: NOW - 180 * DAY })],
    ["a choice from the future", consent({ at: NOW + 1 })],
  ])("declines with %s, loading no tag", (_case, choice) => {
    if (choice !== null) choose(choice);
    const f = frame();
    f.send(subscription());
    expect(f.posted).toEqual([result("declined")]);
    expect(f.dataLayer()).toEqual([]);
    expect(document.getElementById(ADS_ELEMENT_ID)).toBeNull();
  });

  it.each([
    ["the ads id", { adsId: null }],
    ["the conversion", { conversionLabel: null }],
    ["the tag's address", { tagScriptUrl: null }],
  ])("declines when the build has no %s", (_case, change) => {
    choose(consent());
    const f = frame({ settings: { ...SETTINGS, ...change } });
    f.send(subscription());
    expect(f.posted).toEqual([result("declined")]);
    expect(f.conversions()).toEqual([]);
  });

  it("with advertising consent sends one conversion through the ads tag and answers queued once the tag reports it sent", () => {
    choose(consent({ at: NOW - 179 * DAY }));
    const f = frame();
    f.send(subscription());
    const script = document.getElementById(ADS_ELEMENT_ID) as HTMLScriptElement;
    expect(script.async).toBe(true);
    expect(script.src).toBe("https://tags.example/gtag/js?id=AW-12345678901");
    const layer = f.dataLayer();
    expect(layer[0]).toEqual([
      "consent",
      "default",
      { ad_storage: "granted", ad_user_data: "granted", analytics_storage: "denied", ad_personalization: "denied" },
    ]);
    expect(layer).toContainEqual(["set", { send_page_view: false, allow_google_signals: false, allow_ad_personalization_signals: false }]);
    expect(layer).toContainEqual(["config", "AW-12345678901", { send_page_view: false }]);
    expect(layer.filter((e) => e[0] === "event")).toHaveLength(1);
    expect(f.conversions()).toEqual([
      ["event", "conversion", { send_to: "AW-12345678901/subscribe-1", transaction_id: ID, event_timeout: SEND_TIMEOUT_MS, event_callback: expect.any(Function) }],
    ]);
    // Nothing is said before the tag reports.
    expect(f.posted).toEqual([]);
    reportSent(f.conversions()[0]);
    expect(f.posted).toEqual([result("queued")]);
    // A second report of the same hit says nothing more.
    reportSent(f.conversions()[0]);
    vi.advanceTimersByTime(SEND_TIMEOUT_MS * 2);
    expect(f.posted).toEqual([result("queued")]);
  });

  it("ignores an id it has seen, whatever it answered, and takes a new one", () => {
    const f = frame();
    f.send(subscription());
    choose(consent());
    f.send(subscription());
    expect(f.posted).toEqual([result("declined")]);
    expect(f.conversions()).toEqual([]);
    const other = "cd".repeat(32);
    f.send(subscription(other));
    f.send(subscription(other));
    expect(f.conversions()).toHaveLength(1);
    reportSent(f.conversions()[0]);
    expect(f.posted).toEqual([result("declined"), result("queued", other)]);
    expect(document.querySelectorAll("#" + ADS_ELEMENT_ID)).toHaveLength(1);
  });

  it("gives up without an answer when the tag never reports within 5 seconds, and ignores a late report", () => {
    choose(consent());
    const f = frame();
    f.send(subscription());
    vi.advanceTimersByTime(SEND_TIMEOUT_MS - 1);
    expect(f.posted).toEqual([]);
    vi.advanceTimersByTime(1);
    // The tag calls back when it gives up too; that is no report of a sent hit.
    reportSent(f.conversions()[0]);
    vi.advanceTimersByTime(60_000);
    expect(f.posted).toEqual([]);
    expect(f.conversions()).toHaveLength(1);
  });
});
