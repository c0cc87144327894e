export {
  RETRY_SYNC_EVENT,
  SYNC_DOMAINS,
  SYNC_PROGRESS_EVENT,
  canRetrySync,
  onSyncRetry,
  retrySync,
  syncProgress,
  syncRetryOutcome,
  updateSyncProgress,
  type AccountSyncProgress,
  type DomainProgress,
  type RetrySyncDetail,
  type SyncDomain,
  type SyncIncident,
  type SyncProgressDetail,
  type SyncRetryOutcome,
} from "./progress.js";
export { useSyncProgress } from "./useSyncProgress.js";
export { OPEN_FEEDBACK_EVENT, requestFeedback, type OpenFeedbackDetail, type SyncIncidentReport } from "./feedback.js";
export { DesktopStatusBar, STATUS_REFRESH_MS, type DesktopStatusBarProps } from "./DesktopStatusBar.js";
export { readQueuedCount, registerQueuedCount, type QueuedCountReader } from "./queued.js";
export { queueText } from "./texts.js";
