export { type AccountEntry, firstName, readAccountSlots } from "./accountList.js";
export { AccountMenuAccounts, type AccountMenuAccountsProps } from "./AccountMenuAccounts.js";
export { AccountSwitchedDialog } from "./AccountSwitchedDialog.js";
export { recordArrival } from "./arrival.js";
export { type AuthState, type Me } from "./authState.js";
export { AuthProvider, type AuthProviderProps, type AuthValue, useAuth, useSignedInPersonId } from "./AuthProvider.js";
export { type AccountCleanup, onAccountSignOut, type SignedOutAccount } from "./cacheHooks.js";
export { markExpectedSwitch } from "./expectSwitch.js";
export { settledUid, slotAuth, slotAppName, tabAuth } from "./instances.js";
export { MarketingConsentDialog } from "./MarketingConsentDialog.js";
export { clearPendingCredential, keepPendingCredential, linkPendingCredential, pendingCredential } from "./pendingCredential.js";
export {
  DESKTOP_MISMATCH_MESSAGE,
  SAME_EMAIL_JOINED,
  desktopBrowserSignIn,
  providerSignIn,
  sameEmailJoin,
  type ProviderSignInOptions,
} from "./providerSignIn.js";
export { isProviderName, providerLabels, providerIds, signInWays, type ProviderName, type SignInWay } from "./providers.js";
export { getIdToken } from "./token.js";
export { sessionMismatch } from "./sessionGuard.js";
export {
  accountUnreadTotal,
  beginAddAccount,
  clearReservation,
  finishAddAccount,
  freeSlot,
  openAccountSlot,
  otherSignedInAccounts,
  reservedSlot,
  signOutAllAccounts,
  signOutSlot,
  SLOTS_FULL_MESSAGE,
  type FinishMode,
} from "./slots.js";
export { keys as storageKeys, nativeProviderKey, sessionKey } from "./storage.js";
export { setTabSlot, tabSlot } from "./tabSlot.js";
export { ACCOUNT_ACTIVITY_EVENT, OTHER_ACCOUNT_COUNT_EVENT, useOtherAccounts } from "./useOtherAccounts.js";
