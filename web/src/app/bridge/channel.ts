// Ordered byte messages from the shell: each channel is a long poll on the
// shell's IPC scheme, one message per answer.

/** Where the shell's IPC scheme answers: commands by name, channels under "__channel/". */
export const IPC_BASE = "vorpin-ipc://localhost/";
const CHANNEL_PREFIX = "__CHANNEL__:";

/**
 * A stream of byte messages from the shell. Pass it inside invoke's JSON
 * arguments; the shell then answers the channel's polls, one message each.
 */
export class Channel {
  readonly id: string = randomId();
  onmessage: ((data: ArrayBuffer) => void) | undefined;
  #closed = false;
  readonly #abort = new AbortController();

  constructor(onmessage?: (data: ArrayBuffer) => void) {
    this.onmessage = onmessage;
    void this.#poll();
  }

  get closed(): boolean {
    return this.#closed;
  }

  toJSON(): string {
    return CHANNEL_PREFIX + this.id;
  }

  close(): void {
    this.#closed = true;
    this.#abort.abort();
  }

  // One poll at a time keeps messages in the order the shell sent them.
  async #poll(): Promise<void> {
    const url = `${IPC_BASE}__channel/${this.id}`;
    while (!this.#closed) {
      let data: ArrayBuffer;
      try {
        const response = await fetch(url, { method: "POST", signal: this.#abort.signal });
        // 204 and 410 mean the shell closed it; anything else is no channel to wait on.
        if (response.status !== 200) break;
        data = await response.arrayBuffer();
      } catch {
        break;
      }
      if (this.#closed) break;
      try {
        this.onmessage?.(data);
      } catch (error) {
        console.error(`channel ${this.id}: message handler failed:`, error);
      }
    }
    this.#closed = true;
  }
}

function randomId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}
