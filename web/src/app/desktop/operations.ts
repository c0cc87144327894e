// Typed calls of the framework's own operations (window, updater, zoom, …).
import type { Operations } from "../bridge/contract.js";
import { invoke } from "../bridge/ipc.js";

export type OperationName = keyof Operations;
type Args<K extends OperationName> = Operations[K]["args"];
type ArgsParam<K extends OperationName> = Record<string, never> extends Args<K> ? [args?: Args<K>] : [args: Args<K>];

/** Rejects with the framework's error text, as invoke does. */
export function operate<K extends OperationName>(name: K, ...[args]: ArgsParam<K>): Promise<Operations[K]["answer"]> {
  return invoke<Operations[K]["answer"]>(name, args ?? {});
}

/** Brings this window to the front; each step may fail on its own without stopping the rest. */
export async function raiseWindow(): Promise<void> {
  for (const step of ["plugin:window|show", "plugin:window|unminimize", "plugin:window|set_focus"] as const) {
    await operate(step).catch(() => {});
  }
}
