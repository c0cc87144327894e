// Call data messages: small JSON objects every participant sends to the room,
// and the rules for which of them a page believes.
export type CallDataMessage =
  | { k: "cc"; text: string }
  | { k: "hand"; up: boolean }
  | { k: "react"; e: string }
  | { k: "rec"; up: boolean }
  | { k: "agenda"; i: number; up: boolean }
  | { k: "board"; text: string }
  | { k: "muted"; to: string }
  | { k: string; [field: string]: unknown };

export interface DataSender {
  name: string;
  identity: string;
  /** The room lets the sender speak (publish); listeners do not. */
  speaks: boolean;
}

export type DataListener = (name: string, message: CallDataMessage, identity: string, sender: DataSender) => void;

/** The message a packet carries: a JSON object with a text `k`; anything else is nothing. */
export function parseDataMessage(bytes: Uint8Array): CallDataMessage | null {
  try {
    const value = JSON.parse(new TextDecoder().decode(bytes)) as unknown;
    if (value && typeof value === "object" && !Array.isArray(value) && typeof (value as { k?: unknown }).k === "string") {
      return value as CallDataMessage;
    }
  } catch {
    // Not JSON: not a call message.
  }
  return null;
}

export const encodeDataMessage = (m: CallDataMessage): Uint8Array<ArrayBuffer> => new TextEncoder().encode(JSON.stringify(m));

/** Agenda ticks and recording claims count only from people who may speak in the call. */
export const trustedFrom = (m: CallDataMessage, sender: DataSender): boolean =>
  !((m.k === "agenda" || m.k === "rec") && !sender.speaks);

/** A whiteboard offer is taken only for this session's own board. */
export const boardOffer = (m: CallDataMessage, base: string | null): string | null =>
  m.k === "board" && typeof m.text === "string" && base !== null && m.text === base + "/board" ? m.text : null;

/** How long a room mute of my microphone and a "muted" message naming me may lie apart to be one event. */
export const MUTE_PAIRING_MS = 10_000;
