// Browser storage of the account slots. Every read tolerates absence and junk,
// every write ignores failures (private modes, full quotas).

export const SLOT_COUNT = 5;

export const keys = {
  accounts: "vorpin.accounts",
  slot: "vorpin.slot",
  lastSlot: "vorpin.lastSlot",
  tabAccount: "vorpin.tabAccount",
  expectSwitch: "vorpin.expectSwitch",
  adding: "vorpin.adding",
  signInRedirect: "vorpin.signInRedirect",
  pendingCredential: "vorpin.pendingCredential",
  emailForSignIn: "vorpin.emailForSignIn",
  relays: "vorpin.relays",
  nativeReturn: "vorpin.nativeReturn",
  arrival: "vorpin.arrival",
  cookieChoice: "vorpin.cookie-choice",
} as const;

/** The local key holding the uid signed in on `slot`. */
export function sessionKey(slot: number): string {
  return slot === 0 ? "vorpin.session" : "vorpin.session." + slot;
}

export function nativeProviderKey(next: string, provider: string): string {
  return "vorpin.nativeProvider:" + next + ":" + provider;
}

export function isSlot(value: unknown): value is number {
  return typeof value === "number" && Number.isInteger(value) && value >= 0 && value < SLOT_COUNT;
}

/** "0".."4" as a slot, anything else null. */
export function parseSlot(text: string | null): number | null {
  if (text === null || !/^[0-4]$/.test(text)) return null;
  return Number(text);
}

type Area = "local" | "session";

function area(where: Area): Storage {
  return where === "local" ? window.localStorage : window.sessionStorage;
}

export function readItem(where: Area, key: string): string | null {
  try {
    return area(where).getItem(key);
  } catch {
    return null;
  }
}

export function writeItem(where: Area, key: string, value: string): void {
  try {
    area(where).setItem(key, value);
  } catch {
    // Nothing to do: the value is only missing next time.
  }
}

export function removeItem(where: Area, key: string): void {
  try {
    area(where).removeItem(key);
  } catch {
    // As above.
  }
}

export function readJson(where: Area, key: string): unknown {
  const text = readItem(where, key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export function writeJson(where: Area, key: string, value: unknown): void {
  writeItem(where, key, JSON.stringify(value));
}
