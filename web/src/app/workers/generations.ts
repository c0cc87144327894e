/**
 * Counters per key (an account, a thread, a workspace), raised by whatever voids
 * the work begun before it: a sign-out, a removal, an access change.
 */
export class Generations {
  private readonly counts = new Map<string, number>();

  get(key: string): number {
    return this.counts.get(key) ?? 0;
  }

  raise(key: string): void {
    this.counts.set(key, this.get(key) + 1);
  }

  /** A check that holds while the key's counter stays where it is now. */
  since(key: string): () => boolean {
    const at = this.get(key);
    return () => this.get(key) === at;
  }
}
