// How many messages of an account wait to be sent, as the status bar shows it.
// The feature that keeps them (the chat outbox) registers its counter at start-up;
// until then nothing waits.

export type QueuedCountReader = (account: string) => Promise<number>;

const nothingQueued: QueuedCountReader = () => Promise.resolve(0);
let registered: QueuedCountReader = nothingQueued;

/** Sets the counter the status bar reads; returns the removal. */
export function registerQueuedCount(reader: QueuedCountReader): () => void {
  registered = reader;
  return () => {
    if (registered === reader) registered = nothingQueued;
  };
}

/** The registered counter's answer for `account`. */
export function readQueuedCount(account: string): Promise<number> {
  return registered(account);
}
