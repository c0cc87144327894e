// A test process that hosts stand-ins (the service, its Auth emulator, the media room, the
// dev server) plays servers that would run on other machines. On a machine as busy as a
// full run makes it, their one event loop waited behind the browsers and shells under test
// until requests timed out and sockets overflowed: this process goes ahead of them where
// the system allows it, and what it starts (browsers, shells) starts at the usual priority.
import { getPriority, setPriority } from "node:os";

const AHEAD = -10;
let usual: number | null | undefined; // undefined until asked; null where not allowed

function set(priority: number): void {
  try {
    setPriority(priority);
  } catch {
    // lowered or refused meanwhile: it runs as it is
  }
}

/** Puts this process's stand-ins ahead of the programs it drives. */
export function standInsAhead(): void {
  if (usual === undefined) {
    try {
      usual = getPriority();
      setPriority(AHEAD);
    } catch {
      usual = null;
    }
  } else if (usual !== null) {
    set(AHEAD);
  }
}

/** Back to the usual priority, as before `standInsAhead`. */
export function standInsAsUsual(): void {
  if (typeof usual === "number") set(usual);
}

/** Starts a program at the usual priority (a child inherits its parent's). */
export async function atUsualPriority<T>(start: () => T | Promise<T>): Promise<T> {
  const raised = typeof usual === "number" && getPriority() !== usual;
  if (raised) set(usual as number);
  try {
    return await start();
  } finally {
    if (raised) set(AHEAD);
  }
}
