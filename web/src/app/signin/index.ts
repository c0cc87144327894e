export { SignInPage } from "./SignInPage.js";
export { SignInFinishPage } from "./SignInFinishPage.js";
export { safeNextPath } from "./safeNext.js";
export { EMAIL_FALLBACK, PROVIDER_FALLBACK, signInErrorText } from "./errorText.js";
export { sendSignInLink, signInWithLink } from "./emailLink.js";
export { handRelayCode, takeRelayCode } from "./relayCode.js";
export { reportSignInTrouble } from "./trouble.js";
export { rememberNativeReturn } from "./native.js";
