// The device store of my messages the service has not confirmed yet.
import { onAccountSignOut } from "../../app/accounts/cacheHooks.js";
import { registerQueuedCount } from "../../app/sync/queued.js";
import { OutboxClient } from "./client.js";

export {
  LEGACY_PREFIX,
  OTHER_ACCOUNT,
  OutboxClient,
  SAVE_LIMIT_MS,
  WORKER_FAILED,
  type OutboxWorkerFactory,
  type OutboxWorkerLike,
  type PersonLookup,
} from "./client.js";
export { BLOCKED, NOT_SAVED, OUTBOX_DB, outboxKey, SAVE_FAILED, UNKNOWN_OP, type OutboxRow } from "./database.js";

/** Shown by the composer when a save fails without a message of its own. */
export const DRAFT_KEPT = "Could not save your message. Your draft has been kept.";

/** The window's one outbox client (one worker per window). */
export const outbox = new OutboxClient();

// Rows are filed under the uid; earlier builds filed some under the person id.
onAccountSignOut(async (account) => {
  const ids = new Set([account.uid, ...(account.userId ? [account.userId] : [])]);
  await Promise.all([...ids].map((id) => outbox.clear(id)));
});

/** "3 messages queued", or null when none wait. */
export function queuedText(count: number): string | null {
  if (count <= 0) return null;
  return `${count} ${count === 1 ? "message" : "messages"} queued`;
}

/** Lets the status bar count this window's outbox; returns the removal. */
export function registerOutboxCount(): () => void {
  return registerQueuedCount((account) => outbox.count(account));
}
