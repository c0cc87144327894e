// One workspace's chat list for one key: painted from the device snapshot,
// then kept fresh from the service one request at a time.
import { clock } from "../../app/api/clock.js";
import { ApiError } from "../../app/api/errors.js";
import type { Conversation } from "../types.js";
import { signatureKey, snapshotKey, unreadSignature, type ChatListAnswer } from "./listRules.js";

export const LIST_TIMEOUT_MS = 20_000;
export const REFRESH_FAILED = "Could not refresh chats.";

export interface ChatListKey {
  /** The sign-in uid the device caches are kept under. */
  account: string;
  /** The person id: window events and snapshot keys name people by it. */
  user: string;
  workspace: string;
  scope: string;
  selected: string | null;
}

export interface ChatListState {
  data: ChatListAnswer | undefined;
  error: ApiError | null;
  loading: boolean;
}

export interface ChatListDeps {
  fetchList(key: ChatListKey, signal: AbortSignal): Promise<ChatListAnswer>;
  readSnapshot(account: string, key: string): Promise<unknown>;
  writeSnapshot(account: string, key: string, snapshot: unknown): Promise<void>;
  clearSnapshots(account: string): Promise<void>;
  /** Forgets the cached threads of these chats only; other workspaces' threads stay. */
  dropThreads(account: string, cids: string[]): Promise<void>;
  unreadChanged(account: string): void;
}

// Shared by every list of the page: the workspace list reloads only when a count changed.
const signatures = new Map<string, string>();

function asAnswer(value: unknown): ChatListAnswer | null {
  if (!value || typeof value !== "object" || !Array.isArray((value as ChatListAnswer).conversations)) return null;
  const answer = value as ChatListAnswer;
  return { conversations: answer.conversations, calls: answer.calls ?? { total: 0, unread: 0, unread_chats: 0 } };
}

export class ChatListModel {
  private state: ChatListState = { data: undefined, error: null, loading: true };
  private readonly listeners = new Set<() => void>();
  private running: AbortController | null = null;
  private again = false;
  private fresh = false;
  private disposed = false;
  /** The device snapshot, once read: a refusal that lands first still finds its threads. */
  private readonly stored: Promise<ChatListAnswer | null>;

  constructor(
    readonly key: ChatListKey,
    private readonly deps: ChatListDeps,
    seed?: ChatListAnswer,
  ) {
    if (seed) this.state = { data: seed, error: null, loading: true };
    const snapshot = snapshotKey(key.user, key.workspace, key.scope, key.selected);
    this.stored = deps.readSnapshot(key.account, snapshot).then(asAnswer, () => null);
    void this.stored.then((answer) => {
      // A fresher answer may already be on screen.
      if (answer && !this.fresh && !this.disposed) this.set({ ...this.state, data: answer });
    });
    this.reload();
  }

  getSnapshot = (): ChatListState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  reload = (): void => {
    if (this.disposed) return;
    if (this.running) {
      this.again = true;
      return;
    }
    void this.run();
  };

  /** Drops what is shown and the account's list snapshots, then asks again. */
  invalidate = (): void => {
    this.fresh = false;
    this.set({ data: undefined, error: null, loading: true });
    void this.deps.clearSnapshots(this.key.account).catch(() => undefined);
    this.reload();
  };

  dispose(): void {
    this.disposed = true;
    this.running?.abort();
    this.listeners.clear();
  }

  private set(next: ChatListState): void {
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  }

  private async run(): Promise<void> {
    const control = new AbortController();
    this.running = control;
    const timer = clock().setTimeout(() => control.abort(), LIST_TIMEOUT_MS);
    this.set({ ...this.state, loading: true });
    const { key, deps } = this;
    try {
      const answer = asAnswer(await deps.fetchList(key, control.signal));
      if (this.disposed || control.signal.aborted) return;
      if (!answer) throw new Error("malformed");
      this.fresh = true;
      this.set({ data: answer, error: null, loading: false });
      void deps.writeSnapshot(key.account, snapshotKey(key.user, key.workspace, key.scope, key.selected), answer).catch(() => undefined);
      const sigKey = signatureKey(key.user, key.workspace, key.scope);
      const signature = unreadSignature(sigKey, answer);
      const before = signatures.get(sigKey);
      signatures.set(sigKey, signature);
      if (before !== undefined && before !== signature) deps.unreadChanged(key.account);
    } catch (failure) {
      if (this.disposed) return;
      const error = failure instanceof ApiError ? failure : new ApiError(0, "offline", REFRESH_FAILED);
      if (error.status === 401 || error.status === 403 || error.status === 404) {
        // This workspace's threads and snapshot go; other workspaces of the account keep theirs.
        // The snapshot may not have been read yet on a fresh page: its threads go too.
        const shown = this.state.data?.conversations ?? [];
        this.fresh = true;
        this.set({ data: undefined, error, loading: false });
        const stored = (await this.stored)?.conversations ?? [];
        const cids = [...new Set([...shown, ...stored].map((c: Conversation) => c.id))];
        void deps.writeSnapshot(key.account, snapshotKey(key.user, key.workspace, key.scope, key.selected), null).catch(() => undefined);
        if (cids.length > 0) void deps.dropThreads(key.account, cids).catch(() => undefined);
      } else {
        this.set({ ...this.state, error, loading: false });
      }
    } finally {
      clock().clearTimeout(timer);
      if (this.running === control) this.running = null;
      if (this.again && !this.disposed) {
        this.again = false;
        this.reload();
      }
    }
  }
}

/** For tests: forget the unread signatures seen so far. */
export function resetSignatures(): void {
  signatures.clear();
}
