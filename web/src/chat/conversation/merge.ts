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
  for (const message of batch) {
    const held = byId.get(message.id);
    if (held === message) continue;
    if (held && message.status && !held.status && isStored(held)) continue;
    // A refresh brings the same messages again; an unchanged list saves a render and a cache write.
    if (held && sameMessage(held, message)) continue;
    byId.set(message.id, message);
    changed = true;
  }
  if (!changed) return list as Message[];
  return [...byId.values()].sort(compareMessages);
}

/** Shallow-merges partial records (receipt counts) into the messages of the same id. */
export function patchMessages(list: readonly Message[], patches: readonly (Partial<Message> & { id: string })[]): Message[] {
  const byId = new Map(patches.map((patch) => [patch.id, patch]));
  let changed = false;
  const next = list.map((message) => {
    const patch = byId.get(message.id);
    if (!patch) return message;
    changed = true;
    return { ...message, ...patch, id: message.id };
  });
  return changed ? next : (list as Message[]);
}

function sameMessage(a: Message, b: Message): boolean {
  try {
    return JSON.stringify(a) === JSON.stringify(b);
  } catch {
    return false;
  }
}

export function highestStoredSeq(messages: readonly Message[]): number {
  let highest = 0;
  for (const message of messages) if (isStored(message) && message.seq > highest) highest = message.seq;
  return highest;
}
