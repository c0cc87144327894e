// After the payment page sends the person back, the service may take a moment
// to confirm the payment: the screen reads again every 2 seconds, 16 times, and
// says thank you only once the change shows on the service, else that the
// payment is not confirmed yet.
import { repeatEvery } from "../polls.js";

export const RETURN_EVERY_MS = 2_000;
export const RETURN_TIMES = 16;

export interface ReturnWatch {
  /** One re-read; true once the payment shows. */
  check(count: number): Promise<boolean>;
  onConfirmed(): void;
  onGaveUp(): void;
}

/** Starts the re-reads; the returned function stops them (leaving the screen, dropping the query key). */
export function watchReturn(watch: ReturnWatch): () => void {
  let over = false;
  let stop: () => void = () => {};
  const finish = (confirmed: boolean) => {
    if (over) return;
    over = true;
    stop();
    if (confirmed) watch.onConfirmed();
    else watch.onGaveUp();
  };
  stop = repeatEvery(RETURN_EVERY_MS, RETURN_TIMES, (count) => {
    void watch.check(count).then(
      (paid) => {
        if (paid) finish(true);
        else if (count >= RETURN_TIMES) finish(false);
      },
      () => {
        if (count >= RETURN_TIMES) finish(false);
      },
    );
  });
  return () => {
    over = true;
    stop();
  };
}

// What the page knew before it left for the payment page, kept for its return.
const creditsKey = (uid: string | null, project: string) => "vorpin.creditsBefore." + (uid ?? "signed-out") + "." + project;
const planKey = (uid: string | null, project: string) => "vorpin.billingBefore." + (uid ?? "signed-out") + "." + project;

function read(key: string): string | null {
  try {
    return sessionStorage.getItem(key);
  } catch {
    return null;
  }
}

function write(key: string, value: string | null): void {
  try {
    if (value === null) sessionStorage.removeItem(key);
    else sessionStorage.setItem(key, value);
  } catch {
    // Without the stored value the return cannot be confirmed and says so.
  }
}

export function rememberCreditsBefore(uid: string | null, project: string, balance: number): void {
  write(creditsKey(uid, project), String(balance));
}

export function creditsBefore(uid: string | null, project: string): number | null {
  const value = Number(read(creditsKey(uid, project)));
  return read(creditsKey(uid, project)) !== null && Number.isFinite(value) ? value : null;
}

export function forgetCreditsBefore(uid: string | null, project: string): void {
  write(creditsKey(uid, project), null);
}

export type PlanPurpose = "subscribe" | "change" | "manage";

export function rememberPlanBefore(uid: string | null, project: string, plan: string, purpose: PlanPurpose): void {
  write(planKey(uid, project), JSON.stringify({ plan, purpose }));
}

export function planBefore(uid: string | null, project: string): { plan: string; purpose: PlanPurpose } | null {
  try {
    const value = JSON.parse(read(planKey(uid, project)) ?? "null") as { plan?: unknown; purpose?: unknown } | null;
    if (value && typeof value.plan === "string" && (value.purpose === "subscribe" || value.purpose === "change" || value.purpose === "manage")) {
      return { plan: value.plan, purpose: value.purpose };
    }
  } catch {
    // Unreadable: as if nothing was kept.
  }
  return null;
}

export function forgetPlanBefore(uid: string | null, project: string): void {
  write(planKey(uid, project), null);
}

/**
 * Whether the plan shows the payment: a different paid plan than before it, or
 * (when nothing was kept) any paid plan.
 */
export function planConfirmed(now: string, before: { plan: string } | null): boolean {
  if (now === "free") return false;
  return before === null || now !== before.plan;
}
