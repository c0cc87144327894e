// The shell's own alerts switch and the system's notification grant.
import { call } from "../bridge/commands.js";
import { operate } from "./operations.js";
import { isMac } from "./platform.js";

const ALERTS_KEY = "vorpin.desktopAlerts";

export function storedAlertsSwitch(): "on" | "off" | null {
  try {
    const value = localStorage.getItem(ALERTS_KEY);
    return value === "on" || value === "off" ? value : null;
  } catch {
    return null;
  }
}

export function storeAlertsSwitch(value: "on" | "off"): void {
  try {
    localStorage.setItem(ALERTS_KEY, value);
  } catch {
    // Unstored, alerts stay as they were.
  }
}

async function systemGrant(request: boolean): Promise<boolean> {
  if (isMac()) return call("mac_notification_permission", { request }).then((granted) => granted === true);
  if (await operate("plugin:notification|is_permission_granted")) return true;
  return request && (await operate("plugin:notification|request_permission")) === "granted";
}

/** Whether the shell may raise alerts now: switched on here and granted by the system. */
export async function shellAlertsEnabled(): Promise<boolean> {
  if (storedAlertsSwitch() !== "on") return false;
  return systemGrant(false).catch(() => false);
}

export async function enableShellAlerts(): Promise<"on" | "denied"> {
  const granted = await systemGrant(true).catch(() => false);
  if (!granted) return "denied";
  storeAlertsSwitch("on");
  return "on";
}
