// Who is typing in the open conversation, and when my own typing frames go out.
import { clock } from "../../app/api/clock.js";

export const TYPING_SEND_GAP_MS = 3_000;
export const TYPING_SHOWN_MS = 5_000;
export const TYPING_AFTER_MESSAGE_MS = 1_500;

interface Typist {
  name: string;
  doing: string | null;
  until: number;
}

export class TypingTracker {
  private typists = new Map<string, Typist>();
  private lastMessage = new Map<string, number>();
  private sweeper: unknown = null;

  constructor(
    private readonly me: string,
    private readonly changed: () => void,
  ) {}

  frame(userId: string, name: string, doing: string | null): void {
    if (userId === this.me) return;
    const now = clock().now();
    const said = this.lastMessage.get(userId);
    if (said !== undefined && now - said < TYPING_AFTER_MESSAGE_MS) return;
    this.typists.set(userId, { name, doing, until: now + TYPING_SHOWN_MS });
    this.sweep();
    this.changed();
  }

  /** Their message arrived: they are done typing it. */
  message(userId: string): void {
    this.lastMessage.set(userId, clock().now());
    if (this.typists.delete(userId)) this.changed();
  }

  /** The typing line, leaving out `except` (people whose live reply shows). */
  line(except: ReadonlySet<string> = new Set()): string | null {
    return typingLine([...this.typists].filter(([id]) => !except.has(id)).map(([, typist]) => typist));
  }

  stop(): void {
    if (this.sweeper !== null) clock().clearTimeout(this.sweeper);
    this.sweeper = null;
    this.typists.clear();
  }

  // Expired entries go once a second while anyone is listed.
  private sweep(): void {
    if (this.sweeper !== null) return;
    this.sweeper = clock().setTimeout(() => {
      this.sweeper = null;
      const now = clock().now();
      let removed = false;
      for (const [id, typist] of this.typists) {
        if (typist.until <= now) {
          this.typists.delete(id);
          removed = true;
        }
      }
      if (this.typists.size) this.sweep();
      if (removed) this.changed();
    }, 1_000);
  }
}

function firstName(name: string): string {
  return name.split(" ", 1)[0] ?? name;
}

export function typingLine(typists: readonly { name: string; doing: string | null }[]): string | null {
  if (typists.length === 0) return null;
  const only = typists.length === 1 ? typists[0]! : null;
  if (only?.doing) return `${firstName(only.name)} is ${only.doing}…`;
  const names = typists.map((typist) => firstName(typist.name)).join(" and ");
  return `${names} ${only ? "is" : "are"} typing…`;
}

/** Sends a typing frame on a text change, at most one per 3 seconds. */
export function typingSender(send: () => void): () => void {
  let last: number | null = null;
  return () => {
    const now = clock().now();
    if (last !== null && now - last <= TYPING_SEND_GAP_MS) return;
    last = now;
    send();
  };
}
