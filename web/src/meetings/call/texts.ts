import { isDesktopShell } from "../../app/desktop/index.js";

export const JOIN_REFUSED = "This meeting would not let you in. Go back and try again.";
export const JOIN_UNREACHABLE = "Could not reach the meeting. Check your connection and try again.";
export const MEDIA_INTERRUPTED = "Call media was interrupted. Tap to restore sound, or turn your microphone or camera off and on.";
export const COMPANION_ONLY = "This device joined without audio. Transfer the call here to use its microphone and camera.";
export const DEVICE_REFUSED = "That device could not be used. Choose another device.";
export const DEVICE_FAILED = "That device could not be used.";
/** Inside the shell where its call engine cannot start (GStreamer or its plugins missing). */
export const CALLS_NEED_BROWSER = "Calls can't run inside the Vorpin app on this system. Open this meeting in your web browser to join the call.";
export const BROWSER_CANNOT_CALL = "This browser can't join calls. Open this meeting in another browser to join the call.";

const textOf = (error: unknown) => (error instanceof Error ? `${error.name} ${error.message}` : String(error));

/** Why a join failed, as the person reads it. */
export function joinFailureText(error: unknown): string {
  return /401|unauthor|token/i.test(textOf(error)) ? JOIN_REFUSED : JOIN_UNREACHABLE;
}

/** The sentence for a microphone, camera or screen failure. */
export function mediaErrorText(error: unknown, inShell = isDesktopShell): string {
  const text = textOf(error);
  if (/permission|denied|NotAllowed/i.test(text)) {
    return inShell
      ? "Camera or microphone access is blocked. Allow Vorpin in System Settings, then try again."
      : "Your browser blocked the camera or microphone. Allow it for this site, then try again.";
  }
  if (/NotFound|Requested device not found/.test(text)) return "No camera or microphone was found.";
  return "That did not work. Try again.";
}

