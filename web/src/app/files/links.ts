// Time-limited file links: a re-signed link of the same stored file keeps its
// identity, so pictures do not reload each time the service signs again.
import { useCallback, useRef, useState } from "react";

function setting(value: unknown, fallback: string): string {
  return typeof value === "string" && value.trim() !== "" ? value.trim().toLowerCase() : fallback;
}

/** The storage service's host: its links carry signing parameters. */
export const storageHost: string = setting(import.meta.env.VITE_STORAGE_HOST, "storage.googleapis.com");

const PLACEHOLDER_BASE = "https://link.invalid/";

function isSigning(name: string): boolean {
  const lower = name.toLowerCase();
  return lower.startsWith("x-goog-") || lower === "googleaccessid" || lower === "expires" || lower === "signature";
}

function isStorage(hostname: string, host: string): boolean {
  return hostname === host || hostname.endsWith("." + host);
}

export function linkIdentity(link: string, host: string = storageHost): string {
  let url: URL;
  try {
    url = new URL(link, PLACEHOLDER_BASE);
  } catch {
    return link;
  }
  url.hash = "";
  if (!isStorage(url.hostname.toLowerCase(), host)) return url.href;
  const kept = [...url.searchParams].filter(([name]) => !isSigning(name)).sort(([a, av], [b, bv]) => (a === b ? (av < bv ? -1 : av > bv ? 1 : 0) : a < b ? -1 : 1));
  url.search = new URLSearchParams(kept).toString();
  return url.href;
}

export interface StableLink {
  /** The link to show: the first one seen for this file until `renew` moves on. */
  source: string | null;
  identity: string | null;
  /** Switches to the newest link; true when that changed what is shown. */
  renew(): boolean;
}

export function useStableLink(link: string | null | undefined): StableLink {
  const identity = link ? linkIdentity(link) : null;
  const [shown, setShown] = useState<{ identity: string | null; source: string | null }>({ identity, source: link ?? null });
  const newest = useRef(link ?? null);
  newest.current = link ?? null;
  const current = shown.identity === identity ? shown : { identity, source: link ?? null };
  if (current !== shown) setShown(current);
  const showing = useRef(current.source);
  showing.current = current.source;
  const renew = useCallback(() => {
    const next = newest.current;
    if (next === null || next === showing.current) return false;
    showing.current = next;
    setShown({ identity: linkIdentity(next), source: next });
    return true;
  }, []);
  return { source: current.source, identity, renew };
}
