// Sentences of the desktop and mobile approval pages.
export const DESKTOP_REQUEST_INVALID = "This desktop sign-in request is invalid. Start again in the Vorpin desktop app.";
export const BROWSER_LIST_FULL = "Your browser account list is full. Remove an unused browser sign-in and try again.";
export const DESKTOP_TITLE = "Sign in to Vorpin desktop";
export const DESKTOP_WARNING = "Only continue if you just asked to sign in from Vorpin desktop. Close this tab to cancel.";
export const DESKTOP_BUTTON = "Sign in to desktop";
export const DESKTOP_FAILED = "Could not return to Vorpin. Go back to the desktop app and try again.";
export const MOBILE_INVALID = "Start sign-in from the Vorpin app.";
export const MOBILE_TITLE = "Continue in Vorpin";
export const MOBILE_WARNING = "Only continue if you just started signing in from Vorpin.";
export const MOBILE_CHECKING = "Checking your sign-in…";
export const MOBILE_APPROVED = "Sign-in approved. Return to the Vorpin app.";
export const MOBILE_SIGN_IN_CHANGED = "Your sign-in changed. Start again in Vorpin.";
export const MOBILE_FAILED = "Could not return to Vorpin. Start again in the app.";
