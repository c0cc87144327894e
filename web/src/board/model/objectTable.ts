// The objects of one snapshot: a map split into shards, so a new snapshot after a
// change copies only the shards the change touched and shares all the others.
import type { BoardObject } from "./types.js";

const SHARDS = 64;

function shardOf(id: string): number {
  let h = 0;
  for (let i = 0; i < id.length; i++) h = (Math.imul(h, 31) + id.charCodeAt(i)) >>> 0;
  return h % SHARDS;
}

export class ObjectTable implements ReadonlyMap<string, BoardObject> {
  private constructor(
    private readonly shards: readonly ReadonlyMap<string, BoardObject>[],
    readonly size: number,
  ) {}

  static empty(): ObjectTable {
    return new ObjectTable(Array.from({ length: SHARDS }, () => new Map()), 0);
  }

  /** A table with these ids set, or removed where the value is undefined. */
  with(changes: Iterable<readonly [string, BoardObject | undefined]>): ObjectTable {
    const shards = [...this.shards];
    const copied = new Set<number>();
    let size = this.size;
    for (const [id, o] of changes) {
      const n = shardOf(id);
      if (!copied.has(n)) {
        shards[n] = new Map(shards[n]);
        copied.add(n);
      }
      const shard = shards[n] as Map<string, BoardObject>;
      const had = shard.has(id);
      if (o) {
        shard.set(id, o);
        if (!had) size += 1;
      } else if (had) {
        shard.delete(id);
        size -= 1;
      }
    }
    return copied.size === 0 ? this : new ObjectTable(shards, size);
  }

  get(id: string): BoardObject | undefined {
    return this.shards[shardOf(id)]!.get(id);
  }

  has(id: string): boolean {
    return this.shards[shardOf(id)]!.has(id);
  }

  forEach(fn: (value: BoardObject, key: string, map: ReadonlyMap<string, BoardObject>) => void): void {
    for (const [k, v] of this) fn(v, k, this);
  }

  *entries(): MapIterator<[string, BoardObject]> {
    for (const shard of this.shards) yield* shard;
  }

  *keys(): MapIterator<string> {
    for (const shard of this.shards) yield* shard.keys();
  }

  *values(): MapIterator<BoardObject> {
    for (const shard of this.shards) yield* shard.values();
  }

  [Symbol.iterator](): MapIterator<[string, BoardObject]> {
    return this.entries();
  }
}
