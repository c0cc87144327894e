// Sentences shared by the sign-in screens.
export const SIGNING_IN = "Signing you in…";
export const SENDING_LINK = "Sending your sign-in link…";
export const CHECKING_CODE = "Checking your sign-in code…";
export const NO_REDIRECT_RESULT = "That sign-in didn't come back to Vorpin. Try again, or use another way to sign in.";
export const REDIRECT_TIMEOUT = "That sign-in didn't finish. Try again, or use another way to sign in.";
export const LINK_EXPIRED = "That sign-in link has expired or was already used. Ask for a new one.";
export const EMAIL_DUPLICATE = "This account is already available here. Continue with it, or use a different email to add another account.";
export const BROWSER_DID_NOT_OPEN = "Your browser could not open automatically. Copy the sign-in link and paste it into your browser on this computer.";
export const REOPEN_FAILED = "Copy the sign-in link and paste it into your browser on this computer.";
export const LINK_COPIED = "Sign-in link copied. Paste it into your browser on this computer.";
export const LINK_NOT_COPIED = "Could not copy the link. Select the address below and copy it.";
