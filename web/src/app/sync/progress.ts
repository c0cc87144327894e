// How the background sync engines are doing, per account, and the one open
// sync incident through which a person can ask them to retry. In memory only.

export type SyncDomain = "messages" | "tasks";
export const SYNC_DOMAINS: readonly SyncDomain[] = ["messages", "tasks"];

export const SYNC_PROGRESS_EVENT = "vorpin:sync-progress";
export const RETRY_SYNC_EVENT = "vorpin:retry-sync";

export interface DomainProgress {
  pending: number;
  busy: boolean;
  failed: boolean;
  /** Time (ms) of the last clean sync; 0 for never. */
  lastSynced: number;
}

export interface SyncIncident {
  id: string;
  /** Failed since the incident opened. */
  domains: SyncDomain[];
  /** Accepted a retry and working on it. */
  retrying: SyncDomain[];
  /** Retried at least once. */
  attempted: SyncDomain[];
  /** Synced cleanly since they failed. */
  resolved: SyncDomain[];
  recovered: boolean;
}

export interface AccountSyncProgress {
  domains: Record<SyncDomain, DomainProgress>;
  incident: SyncIncident | null;
}

export interface SyncProgressDetail {
  account: string;
}

export interface RetrySyncDetail {
  account: string;
  domains: SyncDomain[];
  /** Each engine that takes the retry adds its domain. */
  accepted: Set<SyncDomain>;
}

export type SyncRetryOutcome = "in_progress" | "not_requested" | "partially_retried" | "recovered" | "still_failing";

const idle = (): DomainProgress => ({ pending: 0, busy: false, failed: false, lastSynced: 0 });

const accounts = new Map<string, AccountSyncProgress>();

function entry(account: string): AccountSyncProgress {
  let found = accounts.get(account);
  if (!found) {
    found = { domains: { messages: idle(), tasks: idle() }, incident: null };
    accounts.set(account, found);
  }
  return found;
}

function copy(progress: AccountSyncProgress): AccountSyncProgress {
  const { incident } = progress;
  return {
    domains: { messages: { ...progress.domains.messages }, tasks: { ...progress.domains.tasks } },
    incident: incident && {
      ...incident,
      domains: [...incident.domains],
      retrying: [...incident.retrying],
      attempted: [...incident.attempted],
      resolved: [...incident.resolved],
    },
  };
}

/** A snapshot of the account's progress; changing it changes nothing. */
export function syncProgress(account: string): AccountSyncProgress {
  return copy(entry(account));
}

const add = (list: SyncDomain[], domain: SyncDomain) => (list.includes(domain) ? list : [...list, domain]);
const without = (list: SyncDomain[], domain: SyncDomain) => list.filter((d) => d !== domain);

function announce(account: string): void {
  window.dispatchEvent(new CustomEvent<SyncProgressDetail>(SYNC_PROGRESS_EVENT, { detail: { account } }));
}

function newIncident(): SyncIncident {
  return { id: crypto.randomUUID(), domains: [], retrying: [], attempted: [], resolved: [], recovered: false };
}

/**
 * Merges an engine's report into the domain's state. `quiet` reports without
 * ending a retry the domain is working on.
 */
export function updateSyncProgress(
  account: string,
  domain: SyncDomain,
  patch: Partial<DomainProgress>,
  quiet = false,
): void {
  const current = entry(account);
  const before = JSON.stringify(current);
  const defined = Object.fromEntries(Object.entries(patch).filter(([, value]) => value !== undefined));
  const state: DomainProgress = { ...current.domains[domain], ...defined };
  current.domains[domain] = state;

  if (state.failed && (!current.incident || current.incident.recovered)) current.incident = newIncident();
  const incident = current.incident;
  if (incident && !incident.recovered) {
    if (state.failed) {
      incident.domains = add(incident.domains, domain);
      if (incident.resolved.includes(domain)) {
        incident.resolved = without(incident.resolved, domain);
        incident.attempted = without(incident.attempted, domain);
      }
    }
    if (patch.busy === false && patch.failed !== undefined && !quiet && (state.failed || state.pending === 0)) {
      incident.retrying = without(incident.retrying, domain);
    }
    if (incident.domains.includes(domain) && !state.busy && !state.failed && state.pending === 0) {
      incident.resolved = add(incident.resolved, domain);
    }
    incident.recovered = incident.domains.length > 0 && incident.domains.every((d) => incident.resolved.includes(d));
  }
  if (JSON.stringify(current) !== before) announce(account);
}

/** Runs `handler` whenever a retry of `domain` is asked for this account (or for everyone). */
export function onSyncRetry(account: string, domain: SyncDomain, handler: () => void): () => void {
  const listener = (event: Event) => {
    const detail = (event as CustomEvent<RetrySyncDetail | null | undefined>).detail;
    if (detail) {
      if (detail.account !== account || !detail.domains.includes(domain)) return;
      detail.accepted.add(domain);
    }
    handler();
  };
  window.addEventListener(RETRY_SYNC_EVENT, listener);
  return () => window.removeEventListener(RETRY_SYNC_EVENT, listener);
}

function online(): boolean {
  return typeof navigator === "undefined" || navigator.onLine !== false;
}

function failedDomains(progress: AccountSyncProgress): SyncDomain[] {
  return SYNC_DOMAINS.filter((domain) => progress.domains[domain].failed);
}

/** `reachable` is what the caller knows of the connection; by default the browser's flag. */
export function canRetrySync(account: string, reachable = online()): boolean {
  const progress = entry(account);
  const failed = failedDomains(progress);
  return (
    reachable &&
    progress.incident !== null &&
    progress.incident.retrying.length === 0 &&
    failed.length > 0 &&
    failed.every((domain) => !progress.domains[domain].busy)
  );
}

/** Asks the engines of the failed domains to retry; false when no retry is possible now. */
export function retrySync(account: string, reachable = online()): boolean {
  if (!canRetrySync(account, reachable)) return false;
  const progress = entry(account);
  const incident = progress.incident!;
  const domains = failedDomains(progress);
  incident.retrying = [...domains];
  const accepted = new Set<SyncDomain>();
  window.dispatchEvent(new CustomEvent<RetrySyncDetail>(RETRY_SYNC_EVENT, { detail: { account, domains, accepted } }));
  // An engine may have reported from inside its handler; only what it accepted is retrying.
  incident.retrying = incident.retrying.filter((domain) => accepted.has(domain));
  for (const domain of domains) if (accepted.has(domain)) incident.attempted = add(incident.attempted, domain);
  announce(account);
  return true;
}

export function syncRetryOutcome(incident: SyncIncident, domains: readonly SyncDomain[]): SyncRetryOutcome {
  if (domains.some((domain) => incident.retrying.includes(domain))) return "in_progress";
  const attempted = domains.filter((domain) => incident.attempted.includes(domain));
  if (attempted.length === 0) return "not_requested";
  if (attempted.length < domains.length) return "partially_retried";
  return incident.recovered ? "recovered" : "still_failing";
}

/** Forgets every account; for tests. */
export function resetSyncProgress(): void {
  accounts.clear();
}
