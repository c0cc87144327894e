// The shell's status bar: connection, sync, messages waiting to be sent, a
// retry and a way to report a sync problem.
import { RefreshCw } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { every } from "../api/clock.js";
import { operate } from "../desktop/operations.js";
import { requestFeedback } from "./feedback.js";
import { SYNC_PROGRESS_EVENT, canRetrySync, retrySync, type SyncProgressDetail } from "./progress.js";
import { type QueuedCountReader, readQueuedCount } from "./queued.js";
import { SyncDetailsDialog } from "./SyncDetailsDialog.js";
import { connectionLabels, connectionState, isSyncing, openIncident, queueText, syncText } from "./texts.js";
import { useSyncProgress } from "./useSyncProgress.js";
import "./statusBar.css";

export const STATUS_REFRESH_MS = 5_000;

export interface DesktopStatusBarProps {
  /** The tab account's sign-in uid, as the sync engines and the outbox name it. */
  account: string;
  /** Whether the tab account's realtime socket is connected. */
  connected: boolean;
  /** The number of chat messages waiting to be sent; the registered counter's by default. */
  readQueued?: QueuedCountReader;
}

function browserOnline(): boolean {
  return navigator.onLine !== false;
}

export function DesktopStatusBar({ account, connected, readQueued = readQueuedCount }: DesktopStatusBarProps) {
  const progress = useSyncProgress(account);
  const [online, setOnline] = useState(browserOnline);
  const [queued, setQueued] = useState(0);
  const [version, setVersion] = useState<string | null>(null);
  const [details, setDetails] = useState(false);
  const reader = useRef(readQueued);
  reader.current = readQueued;

  useEffect(() => {
    let live = true;
    operate("plugin:app|version").then(
      (answer) => live && typeof answer === "string" && setVersion(answer),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    let live = true;
    let serial = 0;
    setQueued(0);
    const refresh = () => {
      setOnline(browserOnline());
      const mine = ++serial;
      reader.current(account).then(
        (count) => {
          if (live && mine === serial && Number.isFinite(count) && count >= 0) setQueued(count);
        },
        () => {},
      );
    };
    const onProgress = (event: Event) => {
      if ((event as CustomEvent<SyncProgressDetail>).detail?.account === account) refresh();
    };
    refresh();
    const stop = every(STATUS_REFRESH_MS, refresh);
    window.addEventListener("online", refresh);
    window.addEventListener("offline", refresh);
    window.addEventListener(SYNC_PROGRESS_EVENT, onProgress);
    return () => {
      live = false;
      stop();
      window.removeEventListener("online", refresh);
      window.removeEventListener("offline", refresh);
      window.removeEventListener(SYNC_PROGRESS_EVENT, onProgress);
    };
  }, [account]);

  // The browser's flag says offline on a machine without a default route, while
  // the service is reached all the same: a connected socket settles it.
  const reachable = online || connected;
  const connection = connectionState(reachable, connected);
  const incident = openIncident(progress);
  const text = syncText(progress, queued, reachable);
  const spinning = !incident && queued === 0 && reachable && isSyncing(progress);
  const retrying = (incident?.retrying.length ?? 0) > 0;
  // The dialog follows the incident it was opened on, also once it recovered.
  const shownIncident = details ? progress.incident : null;

  return (
    <footer className="status-bar row gap-3 fixed bg-surface border-top-line pad-x-3 quiet text-12 nowrap" aria-label="Vorpin status">
      <div className="row gap-2 min-w-0">
        <span className="status-bar-dot rounded-full" data-state={connection} aria-hidden="true" />
        <span>{connectionLabels[connection]}</span>
      </div>
      <div className="row gap-2 min-w-0">
        {spinning ? <RefreshCw size={12} className="status-bar-spin" aria-hidden="true" /> : null}
        {incident ? (
          <>
            <button
              type="button"
              className="status-bar-button plain-button color-inherit text-marmalade semibold"
              aria-haspopup="dialog"
              onClick={() => setDetails(true)}
            >
              {text}
            </button>
            {queued > 0 ? <span>{queueText(queued)}</span> : null}
            <button
              type="button"
              className="status-bar-button plain-button color-inherit"
              disabled={!canRetrySync(account, reachable)}
              onClick={() => retrySync(account, reachable)}
            >
              {retrying ? "Retrying…" : "Retry sync"}
            </button>
          </>
        ) : (
          <span>{text}</span>
        )}
      </div>
      <div className="row gap-2 min-w-0 push-end">
        <button type="button" className="status-bar-button plain-button color-inherit" onClick={() => requestFeedback({ account })}>
          Feedback
        </button>
        {version ? <span>{"Vorpin " + version}</span> : null}
      </div>
      {shownIncident ? (
        <SyncDetailsDialog
          account={account}
          progress={progress}
          incident={shownIncident}
          online={reachable}
          connected={connected}
          queued={queued}
          onClose={() => setDetails(false)}
        />
      ) : null}
    </footer>
  );
}
