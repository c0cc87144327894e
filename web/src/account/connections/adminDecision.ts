export const NOT_APPROVED_REASON = "Nothing was changed. Only an administrator can approve Vorpin for the organisation.";

/** How "/connect/:service" reads an administrator's decision; null when the address is not one. */
export function adminDecision(search: string): { ok: boolean; reason: string | null } | null {
  const q = new URLSearchParams(search);
  if (q.get("state") !== "admin" && !q.has("admin_consent")) return null;
  if (q.get("admin_consent") === "True") return { ok: true, reason: null };
  if (q.get("error") === "access_denied") return { ok: false, reason: NOT_APPROVED_REASON };
  return { ok: false, reason: q.get("error_description") };
}
