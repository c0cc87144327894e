// The words of the status bar and of "Sync details".
import {
  SYNC_DOMAINS,
  syncRetryOutcome,
  type AccountSyncProgress,
  type SyncDomain,
  type SyncIncident,
} from "./progress.js";

export type ConnectionState = "connected" | "reconnecting" | "offline";

export const connectionLabels: Record<ConnectionState, string> = {
  connected: "Connected",
  reconnecting: "Reconnecting",
  offline: "Offline",
};

export function connectionState(online: boolean, connected: boolean): ConnectionState {
  if (!online) return "offline";
  return connected ? "connected" : "reconnecting";
}

export function queueText(count: number): string {
  return count + (count === 1 ? " message" : " messages") + " queued";
}

export function openIncident(progress: AccountSyncProgress): SyncIncident | null {
  return progress.incident && !progress.incident.recovered ? progress.incident : null;
}

export function isSyncing(progress: AccountSyncProgress): boolean {
  return SYNC_DOMAINS.some((domain) => progress.domains[domain].busy || progress.domains[domain].pending > 0);
}

/** The sync part of the bar. */
export function syncText(progress: AccountSyncProgress, queued: number, online: boolean): string {
  if (openIncident(progress)) return "Sync needs attention";
  if (queued > 0) return queueText(queued);
  if (!online) return "Sync resumes when online";
  if (isSyncing(progress)) return "Syncing chats and tasks";
  if (SYNC_DOMAINS.every((domain) => progress.domains[domain].lastSynced > 0)) return "Chats and tasks synced";
  return "Preparing local data";
}

export const domainLabels: Record<SyncDomain, string> = { messages: "Chats", tasks: "Tasks" };

export function domainStateText(progress: AccountSyncProgress, incident: SyncIncident, domain: SyncDomain): string {
  const state = progress.domains[domain];
  if (incident.retrying.includes(domain)) return "Retrying…";
  if (state.failed) return "Needs attention";
  if (state.busy || state.pending > 0) return "Updating…";
  return "Up to date";
}

export function detailsIntro(incident: SyncIncident, live: boolean): string {
  return (
    (live ? "Vorpin is connected for live updates. " : "") +
    (incident.recovered
      ? "The affected data on this device is up to date."
      : "Background sync couldn’t finish updating the local copy of the items below.")
  );
}

export function detailsStatus(incident: SyncIncident, online: boolean, canRetry: boolean): string {
  if (incident.recovered) return "Sync recovered.";
  if (!online) return "You’re offline. Sync can retry when your connection returns.";
  if (incident.retrying.length > 0) return "Retry in progress.";
  if (syncRetryOutcome(incident, incident.domains) === "still_failing") {
    return "Some data still needs attention. You can retry or report the issue.";
  }
  if (!canRetry) return "Sync is updating. You can report the issue to Vorpin.";
  return "You can retry now or report the issue to Vorpin.";
}

/** The domains a report names: the failed ones, else all once recovered, else those not yet resolved. */
export function reportedDomains(progress: AccountSyncProgress, incident: SyncIncident): SyncDomain[] {
  const failed = incident.domains.filter((domain) => progress.domains[domain].failed);
  if (failed.length > 0) return failed;
  if (incident.recovered) return [...incident.domains];
  return incident.domains.filter((domain) => !incident.resolved.includes(domain));
}
