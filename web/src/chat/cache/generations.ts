// Main-thread generation counters per account: raised by a removal, an
// account clear or a list clear, so answers begun before them are dropped.
const counters = new Map<string, number>();

export function accountGeneration(account: string): number {
  return counters.get(account) ?? 0;
}

export function raiseAccountGeneration(account: string): void {
  counters.set(account, accountGeneration(account) + 1);
}
