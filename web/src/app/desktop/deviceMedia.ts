// Whether this device is ready for calls, screen sharing and alerts, kept between starts.
import { call } from "../bridge/commands.js";
import { storedAlertsSwitch } from "./alertSwitch.js";
import { enableAlerts } from "./push.js";

export const MEDIA_SETUP_KEY = "vorpin.media-setup.v1";

export const MEDIA_ITEMS = ["microphone", "camera", "screen", "notifications"] as const;
export type MediaItem = (typeof MEDIA_ITEMS)[number];
export type MediaSetup = Record<MediaItem, boolean>;

const NOTHING_READY: MediaSetup = { microphone: false, camera: false, screen: false, notifications: false };

export function storedMediaSetup(): MediaSetup | null {
  try {
    const raw = localStorage.getItem(MEDIA_SETUP_KEY);
    if (raw === null) return null;
    const value: unknown = JSON.parse(raw);
    if (typeof value !== "object" || value === null) return null;
    const record = value as Record<string, unknown>;
    return Object.fromEntries(MEDIA_ITEMS.map((item) => [item, record[item] === true])) as MediaSetup;
  } catch {
    return null;
  }
}

export function storeMediaSetup(setup: MediaSetup): void {
  try {
    localStorage.setItem(MEDIA_SETUP_KEY, JSON.stringify(setup));
  } catch {
    // Unstored, the next start checks again.
  }
}

// "Later" is this device's answer until the shell asks to set up again.
export const MEDIA_SETUP_DISMISSED_KEY = "vorpin.media-setup.dismissed";

export function mediaSetupDismissed(): boolean {
  try {
    return localStorage.getItem(MEDIA_SETUP_DISMISSED_KEY) === "1";
  } catch {
    return false;
  }
}

export function setMediaSetupDismissed(dismissed: boolean): void {
  try {
    if (dismissed) localStorage.setItem(MEDIA_SETUP_DISMISSED_KEY, "1");
    else localStorage.removeItem(MEDIA_SETUP_DISMISSED_KEY);
  } catch {
    // Unstored, the card comes back at the next start.
  }
}

// What the card has said is missing; the same answer is not repeated at every start.
export const MEDIA_SETUP_TOLD_KEY = "vorpin.media-setup.told";

export function toldMissing(): MediaItem[] {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(MEDIA_SETUP_TOLD_KEY) ?? "[]");
    return Array.isArray(value) ? MEDIA_ITEMS.filter((item) => value.includes(item)) : [];
  } catch {
    return [];
  }
}

export function setToldMissing(items: readonly MediaItem[]): void {
  try {
    if (items.length === 0) localStorage.removeItem(MEDIA_SETUP_TOLD_KEY);
    else localStorage.setItem(MEDIA_SETUP_TOLD_KEY, JSON.stringify(MEDIA_ITEMS.filter((item) => items.includes(item))));
  } catch {
    // Unstored, the card says it once more at the next start.
  }
}

export const missingItems = (setup: MediaSetup): MediaItem[] => MEDIA_ITEMS.filter((item) => !setup[item]);

export const firstMissing = (setup: MediaSetup): MediaItem | null => MEDIA_ITEMS.find((item) => !setup[item]) ?? null;

// The device counts as ready when it handed over a live track; the tracks stop at once.
async function deviceReady(constraints: MediaStreamConstraints): Promise<boolean> {
  try {
    const stream = await navigator.mediaDevices.getUserMedia(constraints);
    const tracks = stream.getTracks();
    const live = tracks.some((track) => track.readyState === "live");
    tracks.forEach((track) => track.stop());
    return live;
  } catch {
    return false;
  }
}

/** The first look asks for screen capture; later ones only read its state. */
export async function screenReady(asked: boolean): Promise<boolean> {
  const status = asked ? call("screen_permission_status") : call("request_screen_permission");
  return status.then((ready) => ready === true, () => false);
}

async function notificationsReady(): Promise<boolean> {
  // Switched off on purpose is a finished choice, not a missing permission.
  if (storedAlertsSwitch() === "off") return true;
  return (await enableAlerts().catch(() => "denied")) === "on";
}

let running: Promise<MediaSetup> | null = null;

/** Checks what is not ready yet, stores the result and answers it; one run at a time. */
export function checkDeviceMedia(stored: MediaSetup | null): Promise<MediaSetup> {
  running ??= (async () => {
    const setup = { ...(stored ?? NOTHING_READY) };
    // One device at a time, so each permission prompt names a single device.
    if (!setup.microphone) setup.microphone = await deviceReady({ audio: true });
    if (!setup.camera) setup.camera = await deviceReady({ video: true });
    setup.screen = await screenReady(stored !== null);
    setup.notifications = await notificationsReady();
    storeMediaSetup(setup);
    return setup;
  })().finally(() => {
    running = null;
  });
  return running;
}
