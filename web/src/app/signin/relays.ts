// The relay ids of sign-in links asked for in this browser: a link that comes
// back with one of them was opened where it was asked for.
const RELAYS_KEY = "vorpin.relays";
const KEPT = 10;
const RELAY_FORM = /^[0-9a-f]{32}$/;

export function isRelayId(value: unknown): value is string {
  return typeof value === "string" && RELAY_FORM.test(value);
}

export function newRelayId(): string {
  return crypto.randomUUID().replaceAll("-", "");
}

export function readRelays(): string[] {
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(RELAYS_KEY) ?? "[]");
    return Array.isArray(stored) ? stored.filter(isRelayId).slice(0, KEPT) : [];
  } catch {
    return [];
  }
}

/** Puts `relay` first, keeping the newest ten. */
export function rememberRelay(relay: string): void {
  const relays = [relay, ...readRelays().filter((r) => r !== relay)].slice(0, KEPT);
  try {
    localStorage.setItem(RELAYS_KEY, JSON.stringify(relays));
  } catch {
    // Then the link shows its code even here, which still signs in.
  }
}

export function isOwnRelay(relay: string): boolean {
  return readRelays().includes(relay);
}
