// Addresses that are fixed within one namespace (a named TLS host's port 443, the
// built client's API and emulator ports) are held by one test file at a time, as
// files run side by side in the namespace of one run.
import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { until } from "./browser";

/** Waits until this file holds `name` in `dir` (the run's VORPIN_TLS_DIR); the result gives it back. */
export async function takeTurn(dir: string, name: string): Promise<() => void> {
  // mkdir is atomic: whoever makes the folder holds the addresses until it removes it.
  const lock = join(dir, `${name}.lock`);
  await until(`the ${name} addresses`, async () => {
    try {
      mkdirSync(lock);
      return true;
    } catch {
      return false;
    }
  }, 900_000);
  return () => rmSync(lock, { recursive: true, force: true });
}
