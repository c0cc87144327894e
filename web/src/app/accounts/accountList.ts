// The shared list of signed-in accounts, one entry per slot.
import { isSlot, keys, readJson, writeJson } from "./storage.js";

export interface AccountEntry {
  slot: number;
  /** The sign-in service's user id. */
  uid: string;
  /** The service's person id. */
  userId: string;
  name: string;
  email: string;
  avatar: string | null;
}

function entryFrom(value: unknown): AccountEntry | null {
  if (value === null || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  if (!isSlot(v.slot) || typeof v.uid !== "string" || v.uid === "") return null;
  const text = (field: unknown) => (typeof field === "string" ? field : "");
  return {
    slot: v.slot,
    uid: v.uid,
    userId: text(v.userId),
    name: text(v.name),
    email: text(v.email),
    avatar: typeof v.avatar === "string" && v.avatar !== "" ? v.avatar : null,
  };
}

/** The account list, sorted by slot, at most one entry per slot. */
export function readAccountSlots(): AccountEntry[] {
  const raw = readJson("local", keys.accounts);
  if (!Array.isArray(raw)) return [];
  const bySlot = new Map<number, AccountEntry>();
  for (const item of raw) {
    const entry = entryFrom(item);
    if (entry && !bySlot.has(entry.slot)) bySlot.set(entry.slot, entry);
  }
  return [...bySlot.values()].sort((a, b) => a.slot - b.slot);
}

function writeAccountSlots(entries: AccountEntry[]): void {
  writeJson("local", keys.accounts, [...entries].sort((a, b) => a.slot - b.slot));
}

export function upsertAccountSlot(entry: AccountEntry): void {
  writeAccountSlots([...readAccountSlots().filter((e) => e.slot !== entry.slot), entry]);
}

export function dropAccountSlot(slot: number): void {
  const entries = readAccountSlots();
  if (entries.some((e) => e.slot === slot)) writeAccountSlots(entries.filter((e) => e.slot !== slot));
}

/** The first word of a name, or the e-mail when there is no name. */
export function firstName(account: { name: string; email: string }): string {
  return account.name.trim().split(/\s+/)[0] || account.email;
}
