import { closeSync, existsSync, fsyncSync, mkdirSync, openSync, readFileSync, renameSync, writeSync } from "node:fs";
import { dirname } from "node:path";
import type { AuthAdmin, StoredAccount } from "./authAdmin.js";
import type { Sealer } from "./keys.js";

/**
 * Keeps the emulator's accounts in the data folder. The emulator holds them in memory only, so
 * without this a restart refuses every kept refresh token and a returning address becomes a new
 * account. They are saved when the stand-in meets a new account, every few seconds while
 * something changed, and on stop; a hard kill loses at most the changes of the last interval.
 * The file is sealed: the emulator's password hashes hold the passwords in the clear.
 */
export class EmulatorAccounts {
  private saved: string | null = null;
  private queue: Promise<void> = Promise.resolve();
  private timer: NodeJS.Timeout | undefined;

  constructor(
    private readonly admin: AuthAdmin,
    private readonly file: string,
    private readonly sealer: Sealer,
    private readonly warn: (line: string) => void,
  ) {}

  /** Creates the saved accounts in a fresh emulator, then saves what it holds. */
  async restore(): Promise<void> {
    const accounts = this.read();
    if (accounts.length > 0) {
      const refused = new Set<string>();
      for (const r of await this.admin.restoreAccounts(accounts)) {
        refused.add(r.localId);
        this.warn(`devservice: the emulator refused saved account ${r.localId}: ${r.message}`);
      }
      // Creating an account makes only tokens from now on valid, which would sign out everyone
      // whose kept ID token is older: put back when each account's tokens were last revoked
      // ("0" for one that never was, which keeps all its tokens).
      for (const a of accounts) {
        if (refused.has(a.localId)) continue;
        await this.admin.update(a.localId, { validSince: typeof a.validSince === "string" && a.validSince !== "" ? a.validSince : "0" });
      }
    }
    await this.save();
  }

  /** Saves every `intervalMs` while the accounts changed. */
  keepSaving(intervalMs: number): void {
    this.timer = setInterval(() => void this.save(), intervalMs);
    this.timer.unref();
  }

  /** Saves now (after any save under way); a failure is reported, never thrown. */
  save(): Promise<void> {
    this.queue = this.queue.then(() => this.write()).catch((e: unknown) => {
      this.warn(`devservice: could not save the emulator's accounts: ${(e as Error).message}`);
    });
    return this.queue;
  }

  /** A last save while the emulator still runs. */
  async stop(): Promise<void> {
    clearInterval(this.timer);
    await this.save();
  }

  private read(): StoredAccount[] {
    if (!existsSync(this.file)) return [];
    try {
      const { users } = JSON.parse(this.sealer.open(readFileSync(this.file, "utf8").trim())) as { users?: unknown };
      if (!Array.isArray(users)) throw new Error("no account list");
      return users as StoredAccount[];
    } catch (e) {
      // Kept aside rather than overwritten by the next save.
      const aside = `${this.file}.unreadable-${Date.now()}`;
      renameSync(this.file, aside);
      this.warn(`devservice: ${this.file} could not be read (${(e as Error).message}); moved to ${aside}, starting without saved accounts`);
      return [];
    }
  }

  private async write(): Promise<void> {
    const text = JSON.stringify({ users: await this.admin.allAccounts() });
    if (text === this.saved) return;
    mkdirSync(dirname(this.file), { recursive: true, mode: 0o700 });
    // A whole new file, then the rename: a kill half-way leaves the previous one.
    const temporary = `${this.file}.${process.pid}.tmp`;
    const fd = openSync(temporary, "w", 0o600);
    try {
      writeSync(fd, this.sealer.seal(text) + "\n");
      fsyncSync(fd);
    } finally {
      closeSync(fd);
    }
    renameSync(temporary, this.file);
    this.saved = text;
  }
}
