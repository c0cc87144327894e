// A new subscription is measured once through the public site's frame, which
// alone holds the visitor's advertising consent. Only on the web app origin,
// never in the shell.
import { apiPost, clock, tabSession } from "../../app/api/index.js";
import { isDesktopShell } from "../../app/desktop/index.js";

const DAY_MS = 86_400_000;
const TRIES = 6;
const GAP_MS = 5_000;
const FRAME_LIFETIME_MS = 15_000;
const TRANSACTION = /^[0-9a-f]{64}$/;

const key = (uid: string, project: string) => "vorpin.subscribe:" + uid + ":" + project;

export function rememberConversion(uid: string | null, project: string, subscription: string): void {
  if (!uid) return;
  try {
    sessionStorage.setItem(key(uid, project), JSON.stringify({ subscription, at: clock().now() }));
  } catch {
    // Unmeasured; nothing else depends on it.
  }
}

/** The waiting subscription id: 36 characters, kept less than a day ago and not in the future. */
export function pendingConversion(uid: string, project: string, now: number): string | null {
  try {
    const value = JSON.parse(sessionStorage.getItem(key(uid, project)) ?? "null") as { subscription?: unknown; at?: unknown } | null;
    if (!value || typeof value.subscription !== "string" || value.subscription.length !== 36) return null;
    if (typeof value.at !== "number" || !Number.isFinite(value.at) || value.at > now || now - value.at >= DAY_MS) return null;
    return value.subscription;
  } catch {
    return null;
  }
}

function publicOrigin(): string | null {
  const host = import.meta.env.VITE_PUBLIC_HOST as string | undefined;
  return host ? "https://" + host : null;
}

function webAppOrigin(): string | null {
  return (import.meta.env.VITE_WEB_APP_ORIGIN as string | undefined) ?? null;
}

/** Starts the measurement of the project's waiting subscription; the returned function stops it. */
export function conversionMeasurement(project: string): () => void {
  const site = publicOrigin();
  const uid = tabSession().uid();
  if (isDesktopShell || !site || !uid || window.location.origin !== webAppOrigin()) return () => {};
  const subscription = pendingConversion(uid, project, clock().now());
  if (!subscription) return () => {};
  let stopped = false;
  let timer: unknown = null;
  let frame: HTMLIFrameElement | null = null;
  let transaction: string | null = null;
  const removeFrame = () => {
    frame?.remove();
    frame = null;
  };
  const onMessage = (event: MessageEvent) => {
    const data = event.data as { type?: unknown; transaction_id?: unknown; status?: unknown } | null;
    if (event.origin !== site || !frame || event.source !== frame.contentWindow || !data || data.type !== "vorpin:subscription-result") return;
    if (data.transaction_id !== transaction || (data.status !== "queued" && data.status !== "declined")) return;
    try {
      sessionStorage.removeItem(key(uid, project));
    } catch {
      // Storage refused the removal: the result stands, and a later try sends the same id again, which the ads service counts once.
    }
    removeFrame();
  };
  window.addEventListener("message", onMessage);
  const measure = (id: string) => {
    transaction = id;
    frame = document.createElement("iframe");
    frame.title = "Subscription measurement";
    frame.hidden = true;
    frame.referrerPolicy = "no-referrer";
    frame.src = site + "/subscription-conversion.html";
    frame.addEventListener("load", () => frame?.contentWindow?.postMessage({ type: "vorpin:subscription", transaction_id: id }, site));
    document.body.append(frame);
    clock().setTimeout(removeFrame, FRAME_LIFETIME_MS);
  };
  const attempt = async (n: number) => {
    if (stopped || tabSession().uid() !== uid) return;
    try {
      const answer = await apiPost<{ conversion?: { transaction_id?: unknown } }>(
        "/projects/" + encodeURIComponent(project) + "/billing/conversion",
        { subscription_id: subscription },
      );
      const id = answer?.conversion?.transaction_id;
      if (!stopped && typeof id === "string" && TRANSACTION.test(id)) return measure(id);
    } catch {
      // Tried again below.
    }
    if (n < TRIES && !stopped) timer = clock().setTimeout(() => void attempt(n + 1), GAP_MS);
  };
  void attempt(1);
  return () => {
    stopped = true;
    clock().clearTimeout(timer);
    window.removeEventListener("message", onMessage);
    removeFrame();
  };
}
