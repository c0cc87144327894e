// The one way messages enter an open conversation's list.
import { compareMessages, isStored, type Message } from "../types.js";

/**
 * The list with `batch` merged in by id, in conversation order. A row that
 * carries a `status` never replaces a stored copy of the same id: the service
 * has that message, whatever a late failure or an outbox copy says.
 */
export function mergeMessages(list: readonly Message[], batch: readonly Message[]): Message[] {
  if (batch.length === 0) return list as Message[];
  const byId = new Map<string, Message>();
  for (const message of list) byId.set(message.id, message);
  let changed = false;
  for (const incoming of batch) {
    const held = byId.get(incoming.id);
    if (held === incoming) continue;
    if (held && incoming.status && !held.status && isStored(held)) continue;
    const message = held ? withReceipts(incoming, held) : incoming;
    // A refresh brings the same messages again; an unchanged list saves a render and a cache write.
    if (held && sameMessage(held, message)) continue;
    byId.set(message.id, message);
    changed = true;
  }
  if (!changed) return list as Message[];
  return [...byId.values()].sort(compareMessages);
}

const RECEIPT_FIELDS = ["recipient_count", "delivered_count", "read_count"] as const;

/** Pages carry no receipt counts: a copy without them keeps the ones the receipts route gave. */
function withReceipts(incoming: Message, held: Message): Message {
  const missing = RECEIPT_FIELDS.filter((field) => incoming[field] === undefined && held[field] !== undefined);
  if (missing.length === 0) return incoming;
  const copy = { ...incoming };
  for (const field of missing) copy[field] = held[field];
  return copy;
}

/** Shallow-merges partial records (receipt counts) into the messages of the same id. */
export function patchMessages(list: readonly Message[], patches: readonly (Partial<Message> & { id: string })[]): Message[] {
  const byId = new Map(patches.map((patch) => [patch.id, patch]));
  let changed = false;
  const next = list.map((message) => {
    const patch = byId.get(message.id);
    // Receipts come back every refresh; only a value that differs is a change.
    if (!patch || !differs(message, patch)) return message;
    changed = true;
    return { ...message, ...patch, id: message.id };
  });
  return changed ? next : (list as Message[]);
}

function differs(message: Message, patch: Partial<Message>): boolean {
  const held = message as unknown as Record<string, unknown>;
  return Object.entries(patch).some(([key, value]) => key !== "id" && value !== undefined && !sameValue(held[key], value));
}

function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  try {
    return JSON.stringify(a) === JSON.stringify(b);
  } catch {
    return false;
  }
}

/**
 * The stored messages of `older` that join up with a list whose oldest stored
 * seq is `oldest`: a cached run that ends below `oldest - 1` leaves messages
 * in between unknown, so none of it is kept (the service fills that part).
 */
export function joiningPart(older: readonly Message[], oldest: number): Message[] {
  const stored = older.filter(isStored);
  if (stored.length === 0 || oldest <= 0) return stored;
  return highestStoredSeq(stored) >= oldest - 1 ? stored : [];
}

export function lowestStoredSeq(messages: readonly Message[]): number {
  let lowest = 0;
  for (const message of messages) if (isStored(message) && (lowest === 0 || message.seq < lowest)) lowest = message.seq;
  return lowest;
}

/** Field by field, whatever order the fields came in. */
function sameMessage(a: Message, b: Message): boolean {
  const left = a as unknown as Record<string, unknown>;
  const right = b as unknown as Record<string, unknown>;
  const keys = new Set([...Object.keys(left), ...Object.keys(right)]);
  for (const key of keys) if (!sameValue(left[key], right[key])) return false;
  return true;
}

export function highestStoredSeq(messages: readonly Message[]): number {
  let highest = 0;
  for (const message of messages) if (isStored(message) && message.seq > highest) highest = message.seq;
  return highest;
}
