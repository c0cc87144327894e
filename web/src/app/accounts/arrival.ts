// Sign-up attribution: where a visitor came from, kept only with their consent
// and sent once after they sign in.
import { apiPost } from "../api/request.js";
import { readCookieChoice } from "../publicSite/cookieChoice.js";
import { keys, readJson, removeItem, writeJson } from "./storage.js";

export interface Arrival {
  source?: string;
  medium?: string;
  campaign?: string;
  referrer?: string;
  landing: string;
}

function attributionAllowed(now: number): boolean {
  return readCookieChoice(now)?.attribution === true;
}

function referrerHost(serviceDomain: string): string | undefined {
  try {
    if (!document.referrer) return undefined;
    const host = new URL(document.referrer).hostname.toLowerCase();
    if (host === location.hostname.toLowerCase()) return undefined;
    if (host === serviceDomain || host.endsWith("." + serviceDomain)) return undefined;
    return host.replace(/^www\./, "");
  } catch {
    return undefined;
  }
}

function serviceDomain(): string {
  const value: unknown = import.meta.env.VITE_PUBLIC_HOST;
  return typeof value === "string" ? value.toLowerCase() : "";
}

/** Records where this visit came from, unless an earlier record already says so. */
export function recordArrival(now = Date.now()): void {
  if (!attributionAllowed(now)) {
    removeItem("session", keys.arrival);
    return;
  }
  if (location.pathname.startsWith("/share/")) return;
  const stored = readJson("session", keys.arrival) as Arrival | undefined;
  if (stored && typeof stored === "object" && (stored.source || stored.referrer)) return;
  const query = new URLSearchParams(location.search);
  const arrival: Arrival = { landing: location.pathname };
  const source = query.get("utm_source") || query.get("ref");
  if (source) arrival.source = source;
  const medium = query.get("utm_medium");
  if (medium) arrival.medium = medium;
  const campaign = query.get("utm_campaign");
  if (campaign) arrival.campaign = campaign;
  const referrer = referrerHost(serviceDomain());
  if (referrer) arrival.referrer = referrer;
  if (!arrival.source && !arrival.referrer) return;
  writeJson("session", keys.arrival, arrival);
}

/** Sends the record once after a sign-in; failures are ignored. */
export function sendArrival(): void {
  const arrival = readJson("session", keys.arrival);
  if (!arrival || typeof arrival !== "object") return;
  removeItem("session", keys.arrival);
  apiPost("/me/source", arrival).catch(() => {});
}
