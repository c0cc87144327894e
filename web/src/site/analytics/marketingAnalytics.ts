// Measurement on the public site: Google Analytics and the Google Ads tag, on the
// public-site hosts only, never inside the shell, and each only with the visitor's
// consent. The entry page's first script has set the consent defaults (all denied)
// and added the ads tag; each route change starts a new run here that follows the
// visitor's choice.
import { CHOICE_VALID_MS, COOKIE_CHOICE_EVENT, PUBLIC_PAGES, readCookieChoice, siteHosts, trimPath } from "../../app/publicSite/index.js";
import { isDesktopShell } from "../../app/desktop/index.js";
import { siteSettings } from "../settings.js";

export const ANALYTICS_ELEMENT_ID = "vorpin-marketing-analytics";
export const ADS_ELEMENT_ID = "vorpin-google-ads";
const CAMPAIGN_KEYS = ["utm_source", "utm_medium", "utm_campaign", "utm_content", "utm_term", "utm_id"];
const CAMPAIGN_VALUE = /^[A-Za-z0-9_. -]{1,100}$/;
const MAX_TIMER_MS = 2_147_483_647;

type Consent = Record<"analytics_storage" | "ad_storage" | "ad_user_data" | "ad_personalization", "granted" | "denied">;
const DENIED: Consent = { analytics_storage: "denied", ad_storage: "denied", ad_user_data: "denied", ad_personalization: "denied" };

export interface AnalyticsSettings {
  analyticsId: string | null;
  adsId: string | null;
  tagScriptUrl: string | null;
  webAppOrigin: string | null;
  apex: string | null;
  www: string | null;
  /** The Microsoft Store's app host, from its listing address. */
  storeHost: string | null;
}

export interface AnalyticsWorld {
  window: Window & typeof globalThis;
  inShell: boolean;
  settings: AnalyticsSettings;
  now(): number;
}

function hostOf(address: string | null): string | null {
  try {
    return address ? new URL(address).hostname : null;
  } catch {
    return null;
  }
}

function defaultWorld(): AnalyticsWorld {
  return {
    window,
    inShell: isDesktopShell,
    settings: {
      analyticsId: siteSettings.analyticsId,
      adsId: siteSettings.adsId,
      tagScriptUrl: siteSettings.tagScriptUrl,
      webAppOrigin: siteHosts.webAppOrigin,
      apex: siteHosts.apex,
      www: siteHosts.www,
      storeHost: hostOf(siteSettings.stores.microsoftStore),
    },
    now: () => Date.now(),
  };
}

export interface PageLocation {
  location: string;
  title: string;
}

/** The address measured for the page: a public page on a public host, with the allowed campaign keys. */
export function measuredPage(address: Location | URL, settings: Pick<AnalyticsSettings, "apex" | "www">): PageLocation | null {
  const host = address.hostname.toLowerCase();
  if (address.protocol !== "https:" || address.port !== "") return null;
  if (host === "" || (host !== settings.apex && host !== settings.www)) return null;
  const path = trimPath(address.pathname);
  const title = Object.prototype.hasOwnProperty.call(PUBLIC_PAGES, path) ? PUBLIC_PAGES[path]! : null;
  if (title === null) return null;
  const query = new URLSearchParams(address.search);
  const kept = new URLSearchParams();
  for (const key of CAMPAIGN_KEYS) {
    const value = query.get(key);
    if (value !== null && CAMPAIGN_VALUE.test(value)) kept.set(key, value);
  }
  const search = kept.toString();
  return { location: address.origin + path + (search ? "?" + search : ""), title };
}

function referrerOrigin(doc: Document): string {
  try {
    if (!doc.referrer) return "";
    const origin = new URL(doc.referrer).origin;
    return origin === "null" ? "" : origin;
  } catch {
    return "";
  }
}

// Which page view was sent last, across runs: a second route change to the same
// page sends none.
let lastSent: string | null = null;
// The tag's start time, as the entry page's script records it.
const started = new Date();

/** Forgets the last page view (tests). */
export function forgetLastPageView(): void {
  lastSent = null;
}

type Gtag = (...args: unknown[]) => void;
type Tagged = Window & { dataLayer?: unknown[]; gtag?: Gtag } & Record<string, unknown>;

/** Starts measuring the current page; returns its stop. */
export function marketingAnalytics(world: AnalyticsWorld = defaultWorld()): () => void {
  const win = world.window as unknown as Tagged;
  const doc = world.window.document;
  const { settings } = world;
  const disableKey = settings.analyticsId ? "ga-disable-" + settings.analyticsId : null;
  const setDisabled = (off: boolean) => {
    if (disableKey) win[disableKey] = off;
  };

  const page = world.inShell ? null : measuredPage(world.window.location, settings);
  if (!page) {
    setDisabled(true);
    return () => {};
  }
  const referrer = referrerOrigin(doc);

  const tagOnPage = () => doc.getElementById(ADS_ELEMENT_ID) !== null || doc.getElementById(ANALYTICS_ELEMENT_ID) !== null;
  const gtag: Gtag = (...args) => {
    if (!Array.isArray(win.dataLayer)) win.dataLayer = [];
    if (typeof win.gtag !== "function") {
      const dataLayer = win.dataLayer;
      // The tag reads arguments objects from the data layer, as its own snippet pushes them.
      win.gtag = function gtag() {
        // eslint-disable-next-line prefer-rest-params
        dataLayer.push(arguments);
      };
    }
    win.gtag(...args);
  };
  const addScript = (id: string, tagId: string | null) => {
    if (!settings.tagScriptUrl || !tagId || doc.getElementById(id)) return;
    const src = new URL(settings.tagScriptUrl);
    src.searchParams.set("id", tagId);
    const script = doc.createElement("script");
    script.id = id;
    script.async = true;
    script.src = src.href;
    doc.head.appendChild(script);
  };

  const cleanCookies = (analytics: boolean, advertising: boolean) => {
    for (const pair of doc.cookie.split(";")) {
      const name = pair.split("=", 1)[0]!.trim();
      const analyticsCookie = name === "_ga" || name.startsWith("_ga_");
      const advertisingCookie = name.startsWith("_gcl_");
      if (!((analyticsCookie && !analytics) || (advertisingCookie && !advertising))) continue;
      const base = `${name}=; Max-Age=0; Path=/; SameSite=Lax; Secure`;
      doc.cookie = base;
      doc.cookie = `${base}; Domain=${world.window.location.hostname}`;
      if (settings.apex) doc.cookie = `${base}; Domain=.${settings.apex}`;
    }
  };

  let analyticsOn = false;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const evaluate = () => {
    clearTimeout(timer);
    timer = undefined;
    const choice = readCookieChoice(world.now());
    const analytics = choice?.analytics === true;
    const advertising = choice?.advertising === true;
    analyticsOn = analytics;
    if (!choice || (!analytics && !advertising)) {
      setDisabled(true);
      lastSent = null;
      if (tagOnPage()) gtag("consent", "update", DENIED);
      cleanCookies(false, false);
      return;
    }
    const consent: Consent = {
      analytics_storage: analytics ? "granted" : "denied",
      ad_storage: advertising ? "granted" : "denied",
      ad_user_data: advertising ? "granted" : "denied",
      ad_personalization: "denied",
    };
    setDisabled(!analytics);
    if (!analytics) lastSent = null;
    cleanCookies(analytics, advertising);
    const delay = Math.min(Math.max(choice.at + CHOICE_VALID_MS - world.now(), 1), MAX_TIMER_MS);
    timer = setTimeout(evaluate, delay);
    if (!tagOnPage()) {
      gtag("set", {
        send_page_view: false,
        page_location: page.location,
        page_title: page.title,
        page_referrer: referrer,
        allow_google_signals: false,
        allow_ad_personalization_signals: false,
      });
      gtag("consent", "default", consent);
      gtag("js", started);
    }
    gtag("consent", "update", consent);
    if (analytics && !doc.getElementById(ANALYTICS_ELEMENT_ID) && settings.analyticsId) {
      gtag("config", settings.analyticsId, {
        send_page_view: false,
        page_location: page.location,
        page_referrer: referrer,
        allow_google_signals: false,
        allow_ad_personalization_signals: false,
        cookie_domain: "none",
        cookie_expires: 15_552_000,
        cookie_flags: "SameSite=Lax;Secure",
      });
      addScript(ANALYTICS_ELEMENT_ID, settings.analyticsId);
    }
    if (advertising) addScript(ADS_ELEMENT_ID, settings.adsId);
    gtag("set", { page_location: page.location, page_title: page.title, page_referrer: referrer });
    if (analytics && lastSent !== page.location) {
      gtag("event", "page_view", { page_location: page.location, page_title: page.title, page_referrer: referrer });
      lastSent = page.location;
    }
  };

  const onClick = (event: MouseEvent) => {
    if (!analyticsOn) return;
    const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
    if (!(link instanceof HTMLAnchorElement)) return;
    let url: URL;
    try {
      url = new URL(link.href, world.window.location.href);
    } catch {
      return;
    }
    const toApp = settings.webAppOrigin !== null && url.origin === settings.webAppOrigin;
    if (toApp && url.pathname.startsWith("/desktop/updates/")) {
      const destination = url.pathname.includes("/windows-") ? "windows" : url.pathname.includes("/linux-") ? "linux" : "mac";
      gtag("event", "desktop_download", { destination, page_location: page.location });
    } else if (settings.storeHost !== null && url.hostname === settings.storeHost) {
      gtag("event", "store_click", { destination: "microsoft_store", page_location: page.location });
    } else if (toApp && url.pathname === "/signin") {
      gtag("event", "app_open_click", { destination: "web_app", page_location: page.location });
    }
  };

  evaluate();
  world.window.addEventListener(COOKIE_CHOICE_EVENT, evaluate);
  doc.addEventListener("click", onClick, true);

  return () => {
    setDisabled(true);
    if (tagOnPage()) gtag("consent", "update", DENIED);
    clearTimeout(timer);
    world.window.removeEventListener(COOKIE_CHOICE_EVENT, evaluate);
    doc.removeEventListener("click", onClick, true);
  };
}
