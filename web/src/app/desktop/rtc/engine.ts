// The shell's call engine as the page's interface layer meets it: its events, each
// routed to the connection or source it names, and the errors it answers with, as
// the standard interface names them.
import type { Events } from "../../bridge/contract.js";
import { invoke, listen } from "../../bridge/ipc.js";

export const PEER_EVENTS = [
  "media-ice-candidate", "media-negotiation-needed", "media-connection-state", "media-ice-connection-state",
  "media-ice-gathering-state", "media-data-channel", "media-channel-open", "media-channel-close",
  "media-channel-text", "media-channel-binary", "media-channel-error", "media-track", "media-error",
] as const;
export type PeerEventName = (typeof PEER_EVENTS)[number];
export type PeerEvent = { [K in PeerEventName]: { name: K; payload: Events[K] } }[PeerEventName];

type PeerHandler = (event: PeerEvent) => void;
const peerHandlers = new Map<string, PeerHandler>();
const sourceHandlers = new Map<string, (message: string) => void>();
// Events of a connection whose id the page has not read yet (the answer and the first
// events race each other to the page); a few, for a short while.
const early = new Map<string, PeerEvent[]>();
const EARLY_LIMIT = 64;
let listening: Promise<void> | null = null;

/**
 * Listens to every engine event, once per page; resolves once the shell has taken the
 * registrations, so that nothing the first connection says is lost.
 */
export function listenToEngine(): Promise<void> {
  listening ??= (async () => {
    for (const name of PEER_EVENTS) listen(name, (payload) => routePeer({ name, payload } as PeerEvent));
    listen("media-source-ended", (payload) => sourceHandlers.get(payload.source)?.(payload.message));
    await Promise.all(
      [...PEER_EVENTS, "media-source-ended"].map((event) => invoke("plugin:event|listen", { event }).catch(() => undefined)),
    );
  })();
  return listening;
}

function routePeer(event: PeerEvent): void {
  const peer = event.payload.peer;
  const handler = peerHandlers.get(peer);
  if (handler) return handler(event);
  const held = early.get(peer) ?? [];
  if (held.length >= EARLY_LIMIT) return;
  held.push(event);
  early.set(peer, held);
  if (held.length === 1) setTimeout(() => early.delete(peer), 10_000);
}

export function onPeerEvents(peer: string, handler: PeerHandler): () => void {
  peerHandlers.set(peer, handler);
  const held = early.get(peer) ?? [];
  early.delete(peer);
  for (const event of held) handler(event);
  return () => {
    if (peerHandlers.get(peer) === handler) peerHandlers.delete(peer);
  };
}

export function onSourceEnded(source: string, handler: (message: string) => void): () => void {
  sourceHandlers.set(source, handler);
  return () => {
    if (sourceHandlers.get(source) === handler) sourceHandlers.delete(source);
  };
}

// The engine's fixed texts for sources it could not open.
const NOT_ALLOWED = "Camera and microphone access is not allowed for this page.";
const NOT_FOUND = "Requested device not found";
const NOT_READABLE = "The device could not be started.";

const domError = (message: string, name: string): Error => {
  try {
    return new DOMException(message, name);
  } catch {
    const e = new Error(message);
    e.name = name;
    return e;
  }
};

/** A refusal of the engine (a string) as the error a browser would give for it. */
export function engineError(refusal: unknown, fallback = "OperationError"): Error {
  const text = typeof refusal === "string" ? refusal : refusal instanceof Error ? refusal.message : String(refusal);
  if (text === NOT_ALLOWED) return domError(text, "NotAllowedError");
  if (text === NOT_FOUND) return domError(text, "NotFoundError");
  if (text === NOT_READABLE) return domError(text, "NotReadableError");
  if (/not allowed by ACL/.test(text)) return domError(text, "NotAllowedError");
  if (/isn't valid|too large|too many/.test(text)) return domError(text, "InvalidAccessError");
  if (/closed|no such connection/i.test(text)) return domError(text, "InvalidStateError");
  return domError(text, fallback);
}
