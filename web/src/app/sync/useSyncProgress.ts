import { useEffect, useState } from "react";
import { SYNC_PROGRESS_EVENT, syncProgress, type AccountSyncProgress, type SyncProgressDetail } from "./progress.js";

/** The account's sync progress, following every change. */
export function useSyncProgress(account: string): AccountSyncProgress {
  const [progress, setProgress] = useState(() => syncProgress(account));
  useEffect(() => {
    setProgress(syncProgress(account));
    const changed = (event: Event) => {
      if ((event as CustomEvent<SyncProgressDetail>).detail?.account === account) setProgress(syncProgress(account));
    };
    window.addEventListener(SYNC_PROGRESS_EVENT, changed);
    return () => window.removeEventListener(SYNC_PROGRESS_EVENT, changed);
  }, [account]);
  return progress;
}
