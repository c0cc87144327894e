// Snapshots of chat lists as the service last sent them.
import { askCache } from "./client.js";
import { accountGenerations } from "./generations.js";
import type { ChatListSnapshotRow } from "./protocol.js";

export const chatListCache = {
  async read(account: string, key: string): Promise<unknown> {
    const current = accountGenerations.since(account);
    const row = await askCache<ChatListSnapshotRow>("readList", { account, cid: key });
    if (!current() || !row) return null;
    return row.snapshot ?? null;
  },

  async write(account: string, key: string, snapshot: unknown): Promise<void> {
    await askCache("writeList", { account, cid: key, snapshot });
  },

  async clear(account: string): Promise<void> {
    accountGenerations.raise(account);
    await askCache("clearLists", { account });
  },
};
