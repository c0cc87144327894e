// The rules of "Skills and tools" that need no screen: prices, the skill file rules,
// outside addresses, return paths and counted words.

export const SKILL_FILE_LIMIT = 3_145_728;
export const SLICE_BYTES = 32_768;

/** "Free", "$5" or "$5.50". */
export function priceText(cents: number): string {
  if (cents === 0) return "Free";
  const dollars = cents / 100;
  return "$" + (cents % 100 === 0 ? String(dollars) : dollars.toFixed(2));
}

/** The price typed in dollars as cents (rounded), or null when it is not a finite price from $0 to $500. */
export function priceCents(typed: string): number | null {
  const text = typed.trim();
  if (text === "") return null;
  const value = Number(text);
  if (!Number.isFinite(value)) return null;
  const cents = Math.round(value * 100);
  return cents >= 0 && cents <= 50_000 ? cents : null;
}

/** Two decimals, for the ledger. */
export const dollars = (cents: number) => (cents / 100).toFixed(2);

export type SkillFile = { kind: "zip" } | { kind: "text"; name: string } | { kind: "refused"; message: string };

/** What a chosen file is: a .zip to send as base64, a text named after the file, or a refusal. */
export function skillFileKind(file: { name: string; size: number }): SkillFile {
  if (file.size > SKILL_FILE_LIMIT) return { kind: "refused", message: "That file is over 3 MB." };
  const m = /^(.*)\.(zip|md|markdown|txt)$/i.exec(file.name);
  if (!m) return { kind: "refused", message: "Choose a SKILL.md file or a .zip." };
  if (m[2]!.toLowerCase() === "zip") return { kind: "zip" };
  return { kind: "text", name: m[1]! };
}

/** Base64 of the bytes, made 32,768 bytes at a time so no call takes the whole buffer as arguments. */
export function base64Of(bytes: Uint8Array): string {
  const parts: string[] = [];
  for (let at = 0; at < bytes.length; at += SLICE_BYTES) {
    const slice = bytes.subarray(at, at + SLICE_BYTES);
    let text = "";
    for (let i = 0; i < slice.length; i += 4096) text += String.fromCharCode(...slice.subarray(i, i + 4096));
    parts.push(text);
  }
  return btoa(parts.join(""));
}

export const OUTSIDE_ADDRESS = "Use an https address without a user name or password.";

/** An address sent to the service must be https with no user information; null when it is fine. */
export function outsideAddressProblem(raw: string): string | null {
  let url: URL;
  try {
    url = new URL(raw.trim());
  } catch {
    return "That is not a web address. " + OUTSIDE_ADDRESS;
  }
  if (url.protocol !== "https:" || url.username !== "" || url.password !== "" || url.hostname === "") return OUTSIDE_ADDRESS;
  return null;
}

/**
 * Where a finished sign-in goes: a path inside the app, or "/". A second character of
 * "/" or "\" would leave the app ("//host", "/\host"), and so would control characters,
 * which browsers drop from addresses.
 */
export function safeReturnPath(returnTo: unknown): string {
  if (typeof returnTo !== "string" || !returnTo.startsWith("/")) return "/";
  if (returnTo[1] === "/" || returnTo[1] === "\\" || /[\u0000-\u001f\u007f\s]/.test(returnTo)) return "/";
  return returnTo;
}

/** n + " " + word, with "s" unless one. */
export const counted = (n: number, one: string, many = one + "s") => `${n} ${n === 1 ? one : many}`;

/** An administrator's decision comes back to the same address: it carries state "admin" or admin_consent. */
export function consentResult(query: URLSearchParams): { ok: boolean; reason: string | null } | null {
  if (query.get("state") !== "admin" && !query.has("admin_consent")) return null;
  if (query.get("admin_consent") === "True") return { ok: true, reason: null };
  if (query.get("error") === "access_denied") return { ok: false, reason: "Nothing was changed. Only an administrator can approve Vorpin for the organisation." };
  return { ok: false, reason: query.get("error_description") };
}
