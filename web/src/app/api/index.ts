export { apiBase, apiOrigin } from "./origin.js";
export { apiDelete, apiPatch, apiPost, apiPut, apiRequest, type ApiRequestOptions } from "./request.js";
export {
  ACCOUNT_CHANGED_MESSAGE,
  ApiError,
  EXPORT_FAILED_MESSAGE,
  GENERIC_MESSAGE,
  OFFLINE_MESSAGE,
  knownErrorCodes,
} from "./errors.js";
export {
  noAccount,
  registerAccountSessions,
  slotSession,
  tabSession,
  type AccountSessions,
  type SignInSession,
} from "./account.js";
export { downloadFromApi, fetchAsAccount, postAsAccount } from "./direct.js";
export { feedbackPost, feedbackRequest, type FeedbackAccount } from "./feedback.js";
export {
  CLIENT_EVENT_LIMIT,
  CLIENT_EVENT_WINDOW_MS,
  clearClientEvents,
  clientEvents,
  recordClientEvent,
  type ClientEvent,
  type ClientEventEntry,
  type ClientEventFields,
} from "./eventLog.js";
export { currentScreen, normaliseUuid, operationName, type ScreenRecord } from "./screen.js";
export { clock, setClock, systemClock, type Clock } from "./clock.js";
export { useApiData, type ApiData } from "./useApiData.js";
