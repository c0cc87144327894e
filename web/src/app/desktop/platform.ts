// What the browser engine says about the device: alerts and the device setup card care.
export function isMac(): boolean {
  return /^Mac/.test(navigator.platform) || /Macintosh/.test(navigator.userAgent);
}

export function isWindows(): boolean {
  return /^Win/.test(navigator.platform) || /Windows/.test(navigator.userAgent);
}

export function isAppleTouchDevice(): boolean {
  return /iPhone|iPad|iPod/.test(navigator.userAgent) || (navigator.platform === "MacIntel" && navigator.maxTouchPoints > 1);
}

export function runsAsInstalledApp(): boolean {
  const standalone = (navigator as Navigator & { standalone?: boolean }).standalone === true;
  return standalone || (typeof matchMedia === "function" && matchMedia("(display-mode: standalone)").matches);
}

/** Whether the system has privacy settings that grant apps the camera and microphone (macOS and Windows do). */
export function hasPrivacySettings(): boolean {
  return isMac() || isWindows();
}
