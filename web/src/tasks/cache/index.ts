// The task cache on the device: its worker, the page's client and the background sync.
import { onAccountSignOut } from "../../app/accounts/cacheHooks.js";
import { taskStore } from "./client.js";

export {
  CLEAR_CHANNEL,
  DENIED_MESSAGE,
  REQUEST_LIMIT_MS,
  RETRY_MESSAGE,
  SIGN_IN_MESSAGE,
  TASKS_CLEARED_EVENT,
  TASKS_STORED_EVENT,
  TaskStoreClient,
  taskStore,
  type TaskStoreDeps,
  type TaskStoreWorker,
  type TasksClearedDetail,
  type TasksStoredDetail,
} from "./client.js";
export { TASK_DB, type ChangedMessage, type ClearedMessage, type FetchStatus, type ScopeRow, type TaskRow } from "./protocol.js";
export { FULL_PASS_MS, PER_DRAIN, RETRY_MS, taskSyncScheduler, type SchedulerWorkspace, type TaskSyncScheduler } from "./scheduler.js";
export { registerTaskEngine, TaskSyncEngine } from "./engine.js";

export const SIGNED_OUT_REASON = "signed-out";

// The account's tasks leave the device with it, and this page's worker
// (and every other tab's) refuses writes that began before.
onAccountSignOut(async (account) => {
  await taskStore().clear(account.uid, undefined, undefined, SIGNED_OUT_REASON);
});
