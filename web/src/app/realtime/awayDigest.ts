// "While you were away": after the computer slept or the window sat unseen for
// a while, one alert per account sums up what came in meanwhile.
import { readAccountSlots, type AccountEntry } from "../accounts/accountList.js";
import { slotSession, type SignInSession } from "../api/account.js";
import { clock, every } from "../api/clock.js";
import { fetchAsAccount } from "../api/direct.js";
import { showDesktopAlert } from "../desktop/showDesktopAlert.js";
import type { ProjectSummary } from "../workspaces/types.js";

export const AWAY_CHECK_MS = 15_000;
/** A call this long after the previous one means the computer slept. */
export const SLEEP_GAP_MS = 90_000;
export const AWAY_MIN_MS = 60_000;
export const DIGEST_PAUSE_MS = 60_000;

export interface AwayDetector {
  /** Whether a digest is due now; `active` is whether the page is seen. */
  check(active: boolean): boolean;
}

export function awayDetector(): AwayDetector {
  let last: number | null = null;
  let inactiveSince: number | null = null;
  let gapPending = false;
  let lastDigest = Number.NEGATIVE_INFINITY;
  return {
    check(active) {
      const now = clock().now();
      const gap = last !== null && now - last > SLEEP_GAP_MS;
      last = now;
      if (!active) {
        if (gap) gapPending = true;
        inactiveSince ??= now;
        return false;
      }
      const away = gap || gapPending || (inactiveSince !== null && now - inactiveSince >= AWAY_MIN_MS);
      gapPending = false;
      inactiveSince = null;
      if (!away || now - lastDigest < DIGEST_PAUSE_MS) return false;
      lastDigest = now;
      return true;
    },
  };
}

const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) && value > 0 ? value : 0);
const plural = (n: number, word: string) => n + " " + word + (n === 1 ? "" : "s");

function updatesOf(project: ProjectSummary): number {
  return (
    count(project.new_meetings) +
    count(project.new_board) +
    count(project.new_tasks) +
    count(project.new_time) +
    count(project.new_files)
  );
}

export interface Digest {
  title: string;
  body: string;
  path: string;
}

/** The digest of one account's workspaces, or null when nothing is new. */
export function digestFor(account: AccountEntry, projects: readonly ProjectSummary[]): Digest | null {
  const concerned = projects.filter((project) => count(project.unread_count) + updatesOf(project) > 0);
  if (concerned.length === 0) return null;
  const messages = concerned.reduce((sum, project) => sum + count(project.unread_count), 0);
  const updates = concerned.reduce((sum, project) => sum + updatesOf(project), 0);
  const only = concerned.length === 1 ? concerned[0]! : null;
  const where = only ? "/p/" + only.short_id + (updates === 0 ? "/chat" : "") : "/projects";
  const parts = [
    ...(messages > 0 ? [plural(messages, "unread message")] : []),
    ...(updates > 0 ? [plural(updates, "other update")] : []),
  ];
  return {
    title: "While you were away · " + (account.email || account.name),
    body: parts.join(" and ") + " in " + plural(concerned.length, "workspace") + ".",
    path: where + "?account=" + encodeURIComponent(account.userId),
  };
}

export interface AwayDigestOptions {
  list?: () => AccountEntry[];
  session?: (slot: number) => SignInSession;
  fetchProjects?: (slot: number) => Promise<ProjectSummary[] | null>;
  alert?: (digest: Digest, account: AccountEntry) => void;
}

async function projectsOf(slot: number): Promise<ProjectSummary[] | null> {
  const answer = await fetchAsAccount<{ projects?: unknown }>(slot, "/projects");
  return answer && Array.isArray(answer.projects) ? (answer.projects as ProjectSummary[]) : null;
}

/** One digest alert per listed account that has something new. */
export async function sendAwayDigests(options: AwayDigestOptions = {}): Promise<void> {
  const session = options.session ?? slotSession;
  const fetchProjects = options.fetchProjects ?? projectsOf;
  const alert =
    options.alert ??
    ((digest: Digest, account: AccountEntry) =>
      void showDesktopAlert(digest.title, digest.body, digest.path, { accountId: account.userId }));
  const accounts = (options.list ?? readAccountSlots)();
  await Promise.all(accounts.map((account) => session(account.slot).ready().catch(() => {})));
  await Promise.all(
    accounts.map(async (account) => {
      const holds = () => session(account.slot).uid() === account.uid;
      if (!holds()) return;
      const projects = await fetchProjects(account.slot).catch(() => null);
      if (!projects || !holds()) return;
      const digest = digestFor(account, projects);
      if (digest) alert(digest, account);
    }),
  );
}

/** Watches for the person coming back; returns the stop. */
export function startAwayDigest(options: AwayDigestOptions = {}): () => void {
  const detector = awayDetector();
  const ask = () => {
    if (detector.check(document.visibilityState === "visible")) void sendAwayDigests(options);
  };
  const stopTimer = every(AWAY_CHECK_MS, ask);
  window.addEventListener("focus", ask);
  document.addEventListener("visibilitychange", ask);
  return () => {
    stopTimer();
    window.removeEventListener("focus", ask);
    document.removeEventListener("visibilitychange", ask);
  };
}
