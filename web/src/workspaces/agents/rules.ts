// What an agent's name, message limit and spend cap accept.

export const AGENT_NAME_MAX = 20;
export const MESSAGE_LIMIT_MAX = 100;
export const DEFAULT_MESSAGE_LIMIT = 5;

/** The name as typed: at most 20 characters, only letters, digits, "_" and "-". */
export function cleanAgentName(typed: string): string {
  return typed.replace(/[^A-Za-z0-9_-]/g, "").slice(0, AGENT_NAME_MAX);
}

export function isReservedName(name: string): boolean {
  return name.trim().toLowerCase() === "vorbot";
}

export function isValidAgentName(name: string): boolean {
  const trimmed = name.trim();
  return trimmed.length >= 2 && !isReservedName(trimmed);
}

/** The private-message limit typed with digits only, 0 to 100; null when it is not that. */
export function parseMessageLimit(typed: string): number | null {
  if (!/^\d{1,3}$/.test(typed)) return null;
  const n = Number(typed);
  return n <= MESSAGE_LIMIT_MAX ? n : null;
}

export type SpendCap = { ok: true; cents: number | null } | { ok: false };

/**
 * A spend cap typed in dollars: everything but digits and "." is dropped, and the
 * amount becomes whole cents (none for 0). An amount that still is not a number,
 * such as "20.5.3", is refused rather than sent as no cap.
 */
export function parseSpendCap(typed: string): SpendCap {
  const kept = typed.replace(/[^0-9.]/g, "");
  if (kept === "") return { ok: true, cents: null };
  if (!/^(\d+\.?\d*|\.\d+)$/.test(kept)) return { ok: false };
  const cents = Math.round(Number(kept) * 100);
  if (!Number.isFinite(cents)) return { ok: false };
  return { ok: true, cents: cents > 0 ? cents : null };
}

export const SPEND_CAP_REFUSED = "Write the limit as one amount in dollars, such as 20 or 12.50.";
