import { isShell } from "./bridge/ipc.js";

/**
 * Registers the push worker of ordinary browsers. The shell raises its own
 * notifications, so there (or where workers are unsupported) it resolves to
 * null. A failed registration rejects.
 */
export async function registerPushWorker(): Promise<ServiceWorkerRegistration | null> {
  if (isShell() || !("serviceWorker" in navigator)) return null;
  return navigator.serviceWorker.register("/sw.js");
}
