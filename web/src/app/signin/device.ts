// What kind of browser the page runs in, as far as sign-in reports care.
import { isAppleTouchDevice, runsAsInstalledApp } from "../desktop/platform.js";

export function isInstalledWebApp(): boolean {
  try {
    return runsAsInstalledApp();
  } catch {
    return false;
  }
}

export function isPhoneOrTablet(): boolean {
  return isAppleTouchDevice() || /Android|Mobi|Tablet/.test(navigator.userAgent);
}

/** The browser family a sign-in trouble report names. */
export function browserKind(): string {
  const ua = navigator.userAgent;
  let kind = "desktop";
  if (isAppleTouchDevice()) kind = /CriOS/.test(ua) ? "Chrome iOS" : /FxiOS/.test(ua) ? "Firefox iOS" : "Safari iOS";
  else if (/Android/.test(ua)) kind = "Android";
  return isInstalledWebApp() ? kind + ", installed" : kind;
}
