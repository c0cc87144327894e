// Discovery and paged sync of threads, run inside the cache worker.
import { askCache } from "./client.js";
import { forgetThread } from "./conversationCache.js";
import type { DiscoverProject, DiscoverResult, SyncResult } from "./protocol.js";

export const conversationSync = {
  discover(account: string, base: string, token: string, projects: DiscoverProject[]): Promise<DiscoverResult | null> {
    return askCache<DiscoverResult>("discover", { account, base, token, projects });
  },

  /** One sync step of one thread; `person` is the account's person id (see `deliveredSeq`). */
  async page(account: string, cid: string, base: string, token: string, person?: string): Promise<SyncResult | null> {
    const result = await askCache<SyncResult>("sync", { account, cid, base, token, ...(person === undefined ? {} : { person }) });
    // A saved step changed the thread; a refused one removed it from the store.
    const refused = result && "status" in result && (result.status === 403 || result.status === 404);
    if ((result && "saved" in result && result.saved) || refused) forgetThread(account, cid);
    return result;
  },
};
