// Per account: whether alerts and pop-ups also show while the app is in front.
export const FOREGROUND_POPUPS_EVENT = "vorpin.foregroundPopups";
const KEY_PREFIX = "vorpin.foregroundPopups.";

export function foregroundPopupsEnabled(account: string): boolean {
  try {
    return localStorage.getItem(KEY_PREFIX + account) !== "off";
  } catch {
    return true;
  }
}

export function setForegroundPopups(account: string, on: boolean): void {
  try {
    localStorage.setItem(KEY_PREFIX + account, on ? "on" : "off");
  } catch {
    // Not stored: the setting stays as it was after a reload.
  }
  window.dispatchEvent(new CustomEvent(FOREGROUND_POPUPS_EVENT, { detail: { account, on } }));
}
