// What rides on a call's data messages: raised hands, reactions, who records
// locally and ticked agenda lines, per sender identity.
import { trustedFrom, type CallDataMessage, type DataSender } from "./dataMessages.js";

export const REACTION_MS = 6700;
export const REACTIONS_KEPT = 8;

export interface Reaction {
  e: string;
  at: number;
  id: number;
}

export interface CallExtras {
  hands: ReadonlyMap<string, boolean>;
  reactions: ReadonlyMap<string, readonly Reaction[]>;
  /** Identities that say they record the call on their device. */
  recorders: ReadonlySet<string>;
  agenda: ReadonlyMap<number, boolean>;
}

export const noExtras = (): CallExtras => ({ hands: new Map(), reactions: new Map(), recorders: new Set(), agenda: new Map() });

let reactionId = 0;

/** The extras after one message from one sender; the same object when nothing changed. */
export function applyExtra(extras: CallExtras, m: CallDataMessage, sender: DataSender, now: number): CallExtras {
  if (!trustedFrom(m, sender)) return extras;
  const id = sender.identity;
  switch (m.k) {
    case "hand": {
      if (typeof m.up !== "boolean" || extras.hands.get(id) === m.up) return extras;
      return { ...extras, hands: new Map(extras.hands).set(id, m.up) };
    }
    case "react": {
      if (typeof m.e !== "string" || m.e === "" || m.e.length > 16) return extras;
      const kept = (extras.reactions.get(id) ?? []).filter((r) => now - r.at < REACTION_MS);
      const next = [...kept, { e: m.e, at: now, id: ++reactionId }].slice(-REACTIONS_KEPT);
      return { ...extras, reactions: new Map(extras.reactions).set(id, next) };
    }
    case "rec": {
      if (typeof m.up !== "boolean" || extras.recorders.has(id) === m.up) return extras;
      const recorders = new Set(extras.recorders);
      if (m.up) recorders.add(id);
      else recorders.delete(id);
      return { ...extras, recorders };
    }
    case "agenda": {
      if (typeof m.i !== "number" || !Number.isInteger(m.i) || m.i < 0 || typeof m.up !== "boolean") return extras;
      if (extras.agenda.get(m.i) === m.up) return extras;
      return { ...extras, agenda: new Map(extras.agenda).set(m.i, m.up) };
    }
    default:
      return extras;
  }
}

/** Only people still in the call count for hands and recorders. */
export function presentOnly(extras: CallExtras, present: ReadonlySet<string>): CallExtras {
  const hands = new Map([...extras.hands].filter(([id]) => present.has(id)));
  const recorders = new Set([...extras.recorders].filter((id) => present.has(id)));
  if (hands.size === extras.hands.size && recorders.size === extras.recorders.size) return extras;
  return { ...extras, hands, recorders };
}
