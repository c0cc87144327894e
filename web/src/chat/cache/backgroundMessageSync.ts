// Downloads the full history of every chat of the account and then follows
// its changes, with no screen open. One runner per account across tabs.
import { getIdToken } from "../../app/accounts/token.js";
import { clock, every } from "../../app/api/clock.js";
import { apiOrigin } from "../../app/api/origin.js";
import type { RealtimeFrame } from "../../app/realtime/frames.js";
import { onSyncRetry, syncProgress, updateSyncProgress } from "../../app/sync/progress.js";
import { outbox } from "../outbox/index.js";
import { conversationSync } from "./conversationSync.js";
import {
  frameConversation,
  MESSAGES_STORED_EVENT,
  postDelivered,
  type ChatEngine,
  type DeliveredMark,
  type MessagesStoredDetail,
} from "./engineTypes.js";
import type { DiscoverProject, DiscoverResult, SyncResult } from "./protocol.js";

export const DISCOVERY_EVERY_MS = 300_000;
/** An incomplete discovery is repeated about 30 s later. */
export const INCOMPLETE_DISCOVERY_AGE_MS = 270_000;
export const RETRY_AFTER_MS = 30_000;
export const PAUSE_MS = 30_000;
export const TICK_MS = 1_000;
export const STEPS_PER_ROUND = 8;
export const LOCK_PREFIX = "vorpin.message-sync.";

/** A workspace of the account: its id, short id and the scopes discovery lists. */
export interface SyncProject {
  id: string;
  key: string;
  scopes: string[];
}

export interface BackgroundSyncDeps {
  discover(account: string, base: string, token: string, projects: DiscoverProject[]): Promise<DiscoverResult | null>;
  page(account: string, cid: string, base: string, token: string, person: string): Promise<SyncResult | null>;
  token(): Promise<string | null>;
  base: string;
  /** Null runs without a lock. */
  locks: LockManager | null;
  online(): boolean;
  /** Drops the outbox rows of a conversation that can no longer be sent to. */
  dropOutbox(account: string, cid: string): Promise<void>;
  target: EventTarget;
}

function defaultDeps(): BackgroundSyncDeps {
  return {
    discover: conversationSync.discover,
    page: conversationSync.page,
    token: () => getIdToken().catch(() => null),
    base: apiOrigin,
    locks: typeof navigator !== "undefined" && navigator.locks ? navigator.locks : null,
    online: () => typeof navigator === "undefined" || navigator.onLine !== false,
    dropOutbox: (account, cid) => outbox.removeConversation(account, cid),
    target: window,
  };
}

// Frames after which the account's set of chats may have changed.
const FORGET_EVENTS = new Set([
  "space.access_changed",
  "files.permissions_changed",
  "conversation.created",
  "conversation.members",
  "conversation.merged",
]);

export interface BackgroundSync extends ChatEngine {
  /** Runs a round now (when one is due); resolves when it has finished. */
  run(): Promise<void>;
}

/**
 * `account` is the sign-in uid that keys the stores, the lock and the sync
 * progress; `person` is its person id, the author id of its own messages.
 */
export function backgroundMessageSync(
  account: string,
  person: string,
  projects: readonly SyncProject[],
  delivered: DeliveredMark = postDelivered,
  overrides: Partial<BackgroundSyncDeps> = {},
): BackgroundSync {
  const deps = { ...defaultDeps(), ...overrides };
  const now = () => clock().now();
  const pending = new Set<string>();
  const retryAt = new Map<string, number>();
  let known = new Set<string>();
  let lastDiscovery = -Infinity;
  let pausedUntil = 0;
  let running: Promise<void> | null = null;
  let stopped = false;
  let lastDiscoveryComplete = false;
  let discoveryIncomplete = false;
  let userRetry = false;

  const discoveryDue = () => now() - lastDiscovery > DISCOVERY_EVERY_MS || lastDiscovery === -Infinity;
  const isDue = (id: string) => {
    const at = retryAt.get(id);
    return at === undefined || at <= now();
  };
  const anyDue = () => [...pending].some(isDue);

  const report = (patch: Parameters<typeof updateSyncProgress>[2], quiet = false) => {
    if (!stopped) updateSyncProgress(account, "messages", patch, quiet);
  };

  const stepOne = async (id: string, token: string) => {
    pending.delete(id);
    const result = await deps.page(account, id, deps.base, token, person);
    if (stopped) return;
    if (result && "saved" in result && result.saved) {
      retryAt.delete(id);
      if (result.deliveredSeq !== 0) delivered(id, result.deliveredSeq).catch(() => undefined);
      if (result.messages.length > 0) {
        const detail: MessagesStoredDetail = { account, cid: id, messages: result.messages };
        deps.target.dispatchEvent(new CustomEvent(MESSAGES_STORED_EVENT, { detail }));
      }
      if (result.more) pending.add(id);
      return;
    }
    const gone = result && "status" in result && (result.status === 403 || result.status === 404);
    if (result && ("cancelled" in result || gone)) {
      retryAt.delete(id);
      if (gone) {
        // Not ours any more: neither its thread nor its unsent messages stay,
        // even if something asked for it again while this step ran.
        known.delete(id);
        pending.delete(id);
        await deps.dropOutbox(account, id).catch(() => undefined);
      }
      return;
    }
    pending.add(id);
    retryAt.set(id, now() + RETRY_AFTER_MS);
  };

  const round = async (): Promise<boolean> => {
    const token = await deps.token();
    if (stopped) return false;
    if (!token) {
      if (syncProgress(account).domains.messages.failed) pausedUntil = now() + PAUSE_MS;
      return false;
    }
    if (discoveryDue()) {
      const found = await deps.discover(
        account,
        deps.base,
        token,
        projects.map((p) => ({ key: p.key, scopes: [...p.scopes] })),
      );
      if (stopped) return true;
      if (found?.complete) known = new Set(found.ids);
      else if (found) for (const id of found.ids) known.add(id);
      lastDiscoveryComplete = found?.complete === true;
      discoveryIncomplete = !lastDiscoveryComplete;
      lastDiscovery = lastDiscoveryComplete ? now() : now() - INCOMPLETE_DISCOVERY_AGE_MS;
      for (const id of found?.ids ?? []) pending.add(id);
    }
    const due = [...pending].filter(isDue).slice(0, STEPS_PER_ROUND);
    await Promise.all(due.map((id) => stepOne(id, token)));
    return true;
  };

  const locked = async (work: () => Promise<boolean>): Promise<boolean | null> => {
    if (!deps.locks) return work();
    // If another tab holds it, this one skips instead of waiting.
    return deps.locks.request(LOCK_PREFIX + account, { ifAvailable: true }, (lock) => (lock ? work() : null));
  };

  const run = (): Promise<void> => {
    if (stopped || running || !deps.online() || now() < pausedUntil) return running ?? Promise.resolve();
    if (!discoveryDue() && !anyDue()) return Promise.resolve();
    report({ busy: true, pending: pending.size });
    running = (async () => {
      let attempted = false;
      try {
        attempted = (await locked(round)) === true;
      } catch {
        pausedUntil = now() + PAUSE_MS;
        attempted = true;
      } finally {
        running = null;
      }
      if (stopped) return;
      const stillRetrying = userRetry && anyDue();
      if (!stillRetrying) userRetry = false;
      if (!attempted) {
        report({ busy: false, pending: pending.size }, stillRetrying);
        return;
      }
      const failed = discoveryIncomplete || retryAt.size > 0 || now() < pausedUntil;
      const clean = !failed && lastDiscoveryComplete && pending.size === 0;
      report({ busy: false, pending: pending.size, failed, ...(clean ? { lastSynced: now() } : {}) }, stillRetrying);
    })();
    return running;
  };

  const kick = () => void run();

  const wake = (retries: boolean) => {
    if (stopped) return;
    pausedUntil = 0;
    if (retries) {
      retryAt.clear();
      lastDiscovery = -Infinity;
    }
    for (const id of known) pending.add(id);
    kick();
  };
  const onFocus = () => wake(false);
  const onOnline = () => wake(true);
  const stopRetry = onSyncRetry(account, "messages", () => {
    userRetry = true;
    wake(true);
  });

  const stopSlow = every(DISCOVERY_EVERY_MS, () => {
    if (pending.size === 0) for (const id of known) pending.add(id);
    kick();
  });
  const stopTick = every(TICK_MS, () => {
    if (pending.size > 0 || discoveryDue()) kick();
  });
  deps.target.addEventListener("focus", onFocus);
  deps.target.addEventListener("online", onOnline);
  kick();

  return {
    run,
    receive(frame: RealtimeFrame) {
      if (stopped) return;
      if (frame.type === "connected") return wake(true);
      if (FORGET_EVENTS.has(frame.type)) {
        known = new Set();
        pending.clear();
        retryAt.clear();
        lastDiscovery = -Infinity;
        return kick();
      }
      if (frame.type.startsWith("message.")) {
        const cid = frameConversation(frame);
        if (cid) pending.add(cid);
      }
    },
    stop() {
      stopped = true;
      stopSlow();
      stopTick();
      stopRetry();
      deps.target.removeEventListener("focus", onFocus);
      deps.target.removeEventListener("online", onOnline);
    },
  };
}
