// Alerts settings: the shell's switch, or the browser's push subscription.
import { apiPost, apiRequest } from "../api/index.js";
import { registerPushWorker } from "../serviceWorker.js";
import { enableShellAlerts, shellAlertsEnabled, storeAlertsSwitch } from "./alertSwitch.js";
import { isAppleTouchDevice, runsAsInstalledApp } from "./platform.js";
import { isDesktopShell } from "./shell.js";

export type AlertsAnswer = "on" | "denied" | "off";

export function alertsSupported(): boolean {
  if (isDesktopShell) return true;
  return "serviceWorker" in navigator && typeof PushManager !== "undefined" && typeof Notification !== "undefined";
}

/** Apple's touch devices give web push only to sites added to the home screen. */
export function needsHomeScreenForAlerts(): boolean {
  return !isDesktopShell && isAppleTouchDevice() && !runsAsInstalledApp();
}

async function currentRegistration(): Promise<ServiceWorkerRegistration | null> {
  if (!alertsSupported() || isDesktopShell) return null;
  return (await navigator.serviceWorker.getRegistration()) ?? null;
}

async function currentSubscription(): Promise<PushSubscription | null> {
  const registration = await currentRegistration();
  return registration ? registration.pushManager.getSubscription() : null;
}

export async function alertsEnabled(): Promise<boolean> {
  if (isDesktopShell) return shellAlertsEnabled();
  if (!alertsSupported() || Notification.permission !== "granted") return false;
  return (await currentSubscription().catch(() => null)) !== null;
}

/** The key push subscriptions are made with; "native" in the shell, null when the service has none. */
export async function pushServerKey(): Promise<string | null> {
  if (isDesktopShell) return "native";
  const config = await apiRequest<{ key?: unknown } | undefined>("/push/config");
  return typeof config?.key === "string" && config.key !== "" ? config.key : null;
}

function urlBase64Bytes(text: string): Uint8Array<ArrayBuffer> {
  const base64 = text.replace(/-/g, "+").replace(/_/g, "/") + "=".repeat((4 - (text.length % 4)) % 4);
  const binary = atob(base64);
  const bytes = new Uint8Array(new ArrayBuffer(binary.length));
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export async function enableAlerts(): Promise<AlertsAnswer> {
  if (isDesktopShell) return enableShellAlerts();
  const key = await pushServerKey();
  if (!key) return "off";
  await registerPushWorker();
  const registration = await navigator.serviceWorker.ready;
  const permission = Notification.permission === "granted" ? "granted" : await Notification.requestPermission();
  if (permission !== "granted") return "denied";
  const subscription =
    (await registration.pushManager.getSubscription()) ??
    (await registration.pushManager.subscribe({ userVisibleOnly: true, applicationServerKey: urlBase64Bytes(key) }));
  await apiPost("/push/subscribe", subscription.toJSON());
  return "on";
}

export async function disableAlerts(): Promise<void> {
  if (isDesktopShell) {
    storeAlertsSwitch("off");
    return;
  }
  const subscription = await currentSubscription();
  if (!subscription) return;
  await apiPost("/push/unsubscribe", { endpoint: subscription.endpoint }).catch(() => {});
  await subscription.unsubscribe();
}

/** This browser's push subscription address, or null when it has none. */
export async function pushEndpoint(): Promise<string | null> {
  if (isDesktopShell) return null;
  return (await currentSubscription().catch(() => null))?.endpoint ?? null;
}

/** Tells the service about this browser's subscription again; false when there is none. */
export async function resubscribePush(): Promise<boolean> {
  const subscription = await currentSubscription().catch(() => null);
  if (!subscription) return false;
  await apiPost("/push/subscribe", subscription.toJSON());
  return true;
}

/** After a sign-in: refresh the worker and tell the service about this browser's subscription again. */
export async function renewPushSubscription(): Promise<void> {
  if (isDesktopShell || !alertsSupported()) return;
  try {
    const registration = await currentRegistration();
    if (!registration) return;
    await registration.update();
    if (Notification.permission !== "granted") return;
    const subscription = await registration.pushManager.getSubscription();
    if (subscription) await apiPost("/push/subscribe", subscription.toJSON());
  } catch {
    // The old subscription stays in place.
  }
}

export { urlBase64Bytes };
