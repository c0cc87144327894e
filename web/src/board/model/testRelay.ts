// An in-memory stand-in for the board service, for tests and benchmarks of the
// model without a socket: every joined link's changes reach the others.
import * as Y from "yjs";
import { applyAwarenessUpdate, encodeAwarenessUpdate, removeAwarenessStates } from "y-protocols/awareness";
import { LinkBase } from "./linkBase.js";

export class RelayLink extends LinkBase {
  constructor(
    private readonly relay: LocalRelay,
    /** Whether the relay takes this link's writes. */
    readonly allowed: boolean,
  ) {
    super();
    this.doc.on("update", (update: Uint8Array, origin: unknown) => {
      if (origin !== this && this.canWrite) relay.fromLink(this, update);
    });
    this.awareness.on("update", ({ added, updated, removed }: { added: number[]; updated: number[]; removed: number[] }, origin: unknown) => {
      if (origin !== this) relay.presenceFrom(this, encodeAwarenessUpdate(this.awareness, [...added, ...updated, ...removed]));
    });
  }

  /** The relay's "ready": brings both sides level and goes live. */
  answer(canWrite = this.allowed): void {
    Y.applyUpdate(this.doc, Y.encodeStateAsUpdate(this.relay.doc, Y.encodeStateVector(this.doc)), this);
    this.ready(canWrite);
    if (this.allowed && this.canWrite) this.relay.fromLink(this, Y.encodeStateAsUpdate(this.doc, Y.encodeStateVector(this.relay.doc)));
    this.relay.presenceFrom(this, encodeAwarenessUpdate(this.awareness, [this.awareness.clientID]));
    for (const other of this.relay.live()) {
      if (other !== this) applyAwarenessUpdate(this.awareness, encodeAwarenessUpdate(other.awareness, [other.awareness.clientID]), this);
    }
  }

  /** The connection drops: others' presence goes, local edits stay. */
  drop(): void {
    const others = [...this.awareness.getStates().keys()].filter((id) => id !== this.awareness.clientID);
    removeAwarenessStates(this.awareness, others, this);
    this.setStatus("offline");
  }

  receive(update: Uint8Array): void {
    if (this.status === "live") Y.applyUpdate(this.doc, update, this);
  }

  receivePresence(update: Uint8Array): void {
    if (this.status === "live") applyAwarenessUpdate(this.awareness, update, this);
  }

  destroy(): void {
    this.awareness.setLocalState(null);
    this.relay.leave(this);
    this.pending.destroy();
    this.awareness.destroy();
    this.doc.destroy();
  }
}

export class LocalRelay {
  readonly doc = new Y.Doc();
  private readonly links = new Set<RelayLink>();
  /** Updates the relay refused, for tests. */
  refused = 0;

  join(options: { allowed?: boolean; live?: boolean } = {}): RelayLink {
    const link = new RelayLink(this, options.allowed ?? true);
    this.links.add(link);
    if (options.live ?? true) link.answer();
    return link;
  }

  live(): RelayLink[] {
    return [...this.links].filter((l) => l.status === "live");
  }

  fromLink(from: RelayLink, update: Uint8Array): void {
    if (!from.allowed) {
      this.refused += 1;
      return;
    }
    if (from.status !== "live") return;
    Y.applyUpdate(this.doc, update, from);
    for (const link of this.links) if (link !== from) link.receive(update);
  }

  presenceFrom(from: RelayLink, update: Uint8Array): void {
    if (from.status !== "live") return;
    for (const link of this.links) if (link !== from) link.receivePresence(update);
  }

  leave(link: RelayLink): void {
    this.links.delete(link);
    const gone = encodeAwarenessUpdate(link.awareness, [link.awareness.clientID]);
    for (const other of this.links) other.receivePresence(gone);
  }
}
