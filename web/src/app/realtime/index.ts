export { parseFrame, realtimeAddress, type OutgoingFrame, type RealtimeFrame, type RealtimeListener } from "./frames.js";
export {
  MAX_RECONNECT_MS,
  PING_EVERY_MS,
  RealtimeSocket,
  reconnectDelay,
  SILENCE_LIMIT_MS,
  type RealtimeSocketOptions,
  type TokenSource,
} from "./socket.js";
export { offlineRealtime, type RealtimeValue } from "./context.js";
export { RealtimeProvider, RealtimeSocketProvider, type RealtimeSocketProviderProps } from "./RealtimeProvider.js";
export { RealtimeServices, type RealtimeAccount, type RealtimeServicesProps } from "./RealtimeServices.js";
export { useRealtime } from "./useRealtime.js";
export {
  RealtimeEngines,
  registerRealtimeEngine,
  runsBackgroundWork,
  syncWorkspaces,
  workspaceSignature,
  type RealtimeEngineOptions,
  type RealtimeEngineProps,
  type SyncWorkspace,
} from "./engines.js";
export { callAttemptFilter, RING_MS, sameCallAttempt, type CallAttemptFilter } from "./callAttempts.js";
export { OtherAccountRing, type AccountRing } from "./OtherAccountRing.js";
export { OtherAccountSockets, RECONCILE_EVERY_MS, type OtherAccountSocketsOptions } from "./otherAccounts.js";
export { awayDetector, digestFor, sendAwayDigests, startAwayDigest, type AwayDetector, type Digest } from "./awayDigest.js";
export { AVAILABILITY_EVENT, startActivityPing, type ActivityPingOptions } from "./activityPing.js";
export { otherAccountAlert, tabAlert, workspaceOfPath } from "./alerts.js";
