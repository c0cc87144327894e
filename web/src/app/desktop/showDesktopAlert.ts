import { call } from "../bridge/commands.js";
import { playSound, readSoundPrefs } from "../sound/index.js";
import { shellAlertsEnabled } from "./alertSwitch.js";
import { operate } from "./operations.js";
import { isMac, isWindows } from "./platform.js";
import { foregroundPopupsEnabled } from "./popups.js";
import { isDesktopShell } from "./shell.js";

export interface DesktopAlertOptions {
  accountId: string;
  sound?: boolean;
}

const BODY_LIMIT = 240;
// Distinct across reloads without any stored counter.
let nextId = Date.now() % 1_000_000_000;

const cut = (text: string) => Array.from(text).slice(0, BODY_LIMIT).join("");

function systemSound(): string {
  if (isMac()) return "Ping";
  if (isWindows()) return "Default";
  return "message-new-instant";
}

async function browserAlertsGranted(): Promise<boolean> {
  return typeof Notification !== "undefined" && Notification.permission === "granted";
}

/** Raises one desktop notification, opening `path` when clicked. Never fails. */
export async function showDesktopAlert(
  title: string,
  body: string,
  path: string | undefined,
  { accountId, sound = false }: DesktopAlertOptions,
): Promise<void> {
  try {
    const inFront = document.visibilityState === "visible" && document.hasFocus();
    if (inFront && !foregroundPopupsEnabled(accountId)) return;
    const withSound = sound && readSoundPrefs(accountId).message.volume > 0;
    if (withSound) playSound("message");

    if (!isDesktopShell) {
      // Outside the shell, alerts of closed tabs come by push; this covers the open one.
      if (await browserAlertsGranted()) new Notification(title, { body: cut(body), data: { path: path ?? null } });
      return;
    }
    if (!(await shellAlertsEnabled())) return;
    if (await call("store_managed_updates").catch(() => false)) {
      await call("store_notification", { title, body: cut(body), path: path ?? null, sound: withSound });
      return;
    }
    const args = {
      id: nextId++,
      title,
      body: cut(body),
      ...(path ? { extra: { path } } : {}),
      ...(withSound ? { sound: systemSound() } : {}),
    };
    await operate("plugin:notification|notify", args);
  } catch {
    // An alert that cannot be shown is simply missed.
  }
}
