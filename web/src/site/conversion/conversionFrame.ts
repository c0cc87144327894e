// The measurement frame of a new subscription. The web app cannot read the
// visitor's advertising consent (it lives with the public site), so it loads this
// page hidden and posts the subscription's transaction id; the page sends one
// ad conversion when, and only when, the consent kept here allows it, and says
// what it did.
import { readCookieChoice } from "../../app/publicSite/index.js";

export const SUBSCRIPTION_MESSAGE = "vorpin:subscription";
export const SUBSCRIPTION_RESULT = "vorpin:subscription-result";
export const ADS_ELEMENT_ID = "vorpin-google-ads";
/** How long the tag has to report the conversion sent. */
export const SEND_TIMEOUT_MS = 5_000;
const TRANSACTION = /^[0-9a-f]{64}$/;
// A frame is loaded for one subscription; this only bounds what a page keeps.
const MAX_SEEN = 100;

export type ConversionStatus = "queued" | "declined";

export interface ConversionSettings {
  /** The public site's origin: the only one this page acts on. */
  siteOrigin: string | null;
  /** The only origin whose messages are taken, and where answers go. */
  webAppOrigin: string | null;
  adsId: string | null;
  conversionLabel: string | null;
  tagScriptUrl: string | null;
}

export interface FrameMessage {
  data: unknown;
  origin: string;
  source: unknown;
}

export interface FrameHost {
  /** This page's origin. */
  origin: string;
  /** The embedding window, or null for a page that is not in a frame. */
  parent: { postMessage(message: unknown, targetOrigin: string): void } | null;
  listen(listener: (message: FrameMessage) => void): void;
  document: Document;
  /** Where the tag's data layer lives (the page's window). */
  global: Record<string, unknown>;
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(timer: unknown): void;
}

type Gtag = (...args: unknown[]) => void;

function tagFunction(global: Record<string, unknown>): Gtag {
  if (!Array.isArray(global.dataLayer)) global.dataLayer = [];
  if (typeof global.gtag !== "function") {
    const dataLayer = global.dataLayer as unknown[];
    // The tag reads arguments objects from the data layer, as its own snippet pushes them.
    global.gtag = function gtag() {
      // eslint-disable-next-line prefer-rest-params
      dataLayer.push(arguments);
    };
  }
  return global.gtag as Gtag;
}

/** Starts listening for the web app's message; does nothing outside a frame of the public site. */
export function startConversionFrame(host: FrameHost, settings: ConversionSettings): boolean {
  const { siteOrigin, webAppOrigin } = settings;
  if (!siteOrigin || !webAppOrigin || host.origin !== siteOrigin || !host.parent) return false;
  const parent = host.parent;
  const seen = new Set<string>();
  let tagAdded = false;

  const answer = (transaction: string, status: ConversionStatus) =>
    parent.postMessage({ type: SUBSCRIPTION_RESULT, transaction_id: transaction, status }, webAppOrigin);

  const addTag = (gtag: Gtag, adsId: string, scriptUrl: string) => {
    if (tagAdded) return;
    tagAdded = true;
    // Only advertising storage and ad user data, which the visitor allowed; no
    // analytics, no personalisation, no page view of this page.
    gtag("consent", "default", {
      ad_storage: "granted",
      ad_user_data: "granted",
      analytics_storage: "denied",
      ad_personalization: "denied",
    });
    gtag("set", { send_page_view: false, allow_google_signals: false, allow_ad_personalization_signals: false });
    gtag("js", new Date(host.now()));
    gtag("config", adsId, { send_page_view: false });
    const src = new URL(scriptUrl);
    src.searchParams.set("id", adsId);
    const script = host.document.createElement("script");
    script.id = ADS_ELEMENT_ID;
    script.async = true;
    script.src = src.href;
    host.document.head.appendChild(script);
  };

  const measure = (transaction: string) => {
    const choice = readCookieChoice(host.now());
    const { adsId, conversionLabel, tagScriptUrl } = settings;
    // No consent, or a deployment without the conversion configured: nothing is measured.
    if (choice?.advertising !== true || !adsId || !conversionLabel || !tagScriptUrl) return answer(transaction, "declined");
    const gtag = tagFunction(host.global);
    addTag(gtag, adsId, tagScriptUrl);
    let settled = false;
    // A tag that never loads (blocked, offline) never calls back: no answer then, so
    // the web app keeps the subscription and measures it again on a later visit.
    const guard = host.setTimeout(() => {
      settled = true;
    }, SEND_TIMEOUT_MS);
    gtag("event", "conversion", {
      send_to: adsId + "/" + conversionLabel,
      transaction_id: transaction,
      event_timeout: SEND_TIMEOUT_MS,
      event_callback: () => {
        // The tag also calls back when it gives up; by then this page has given up first.
        if (settled) return;
        settled = true;
        host.clearTimeout(guard);
        answer(transaction, "queued");
      },
    });
  };

  host.listen((message) => {
    if (message.source !== parent || message.origin !== webAppOrigin) return;
    const data = message.data as { type?: unknown; transaction_id?: unknown } | null;
    if (!data || typeof data !== "object" || data.type !== SUBSCRIPTION_MESSAGE) return;
    const transaction = data.transaction_id;
    if (typeof transaction !== "string" || !TRANSACTION.test(transaction) || seen.has(transaction) || seen.size >= MAX_SEEN) return;
    seen.add(transaction);
    measure(transaction);
  });
  return true;
}
