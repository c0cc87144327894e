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

  /** Creates the saved accounts in a fresh emulator; answers how many it holds afterwards. */
  async restore(): Promise<number> {
    const accounts = this.read();
    if (accounts.length > 0) {
      for (const refused of await this.admin.restoreAccounts(accounts)) {
        this.warn(`devservice: the emulator refused saved account ${refused.localId}: ${refused.message}`);
      }
      // Creating an account marks only tokens from now on as valid, which would sign out everyone
      // whose kept ID token is older; put back when each account's tokens were last revoked
      // (an account that never was has no such time: "0" keeps every token of it).
      for (const a of accounts) {
        await this.admin.update(a.localId, { validSince: typeof a.validSince === "string" && a.validSince !== "" ? a.validSince : "0" });
      }
    }
    await this.save();
    return accounts.length;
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
