// The chat's device caches: threads, list snapshots, paged sync, and the
// engines that keep them current without a screen open.
export { conversationCache, forgetThread } from "./conversationCache.js";
export { chatListCache } from "./chatListCache.js";
export { conversationSync } from "./conversationSync.js";
export { cacheWorker, CacheWorkerClient, NETWORK_TIMEOUT_MS, REQUEST_TIMEOUT_MS, type WorkerFactory, type WorkerLike } from "./client.js";
export {
  LEGACY_DB,
  LISTS_DB,
  MESSAGE_DB,
  listKey,
  messageKey,
  threadKey,
  type CachedMessageRow,
  type CachedThreadRow,
  type ChatListSnapshotRow,
  type DiscoverProject,
  type DiscoverResult,
  type SyncRecord,
  type SyncResult,
  type ThreadEntry,
} from "./protocol.js";
export { MEMORY_THREADS } from "./memory.js";
export {
  MESSAGES_STORED_EVENT,
  postDelivered,
  type ChatEngine,
  type DeliveredMark,
  type MessagesStoredDetail,
} from "./engineTypes.js";
export { realtimeMessageCache } from "./realtimeMessageCache.js";
export { backgroundMessageSync, LOCK_PREFIX, type BackgroundSync, type BackgroundSyncDeps, type SyncProject } from "./backgroundMessageSync.js";
export { READ_SAVED_EVENT, UNREAD_CHANGED_EVENT, unreadWatcher, type UnreadWatcherOptions } from "./unreadWatcher.js";
export {
  ChatEngines,
  registerChatEngines,
  runsBackgroundSync,
  syncProjects,
  syncSignature,
  useChatEngines,
  type ChatEnginesOptions,
} from "./useChatEngines.js";

