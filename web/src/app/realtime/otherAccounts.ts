// One realtime socket per other signed-in account slot, kept in step with the
// account list: at once, every 30 seconds and on every storage event.
import { readAccountSlots, type AccountEntry } from "../accounts/accountList.js";
import { tabSlot } from "../accounts/tabSlot.js";
import { slotSession, type SignInSession } from "../api/account.js";
import { every } from "../api/clock.js";
import type { RealtimeFrame } from "./frames.js";
import { RealtimeSocket, type RealtimeSocketOptions } from "./socket.js";

export const RECONCILE_EVERY_MS = 30_000;

export interface OtherAccountSocketsOptions {
  /** The listed accounts of the other slots. */
  list?: () => AccountEntry[];
  session?: (slot: number) => SignInSession;
  /** Where and how the sockets connect; the page's defaults otherwise. */
  socket?: Pick<RealtimeSocketOptions, "address" | "connect">;
  /** A frame of another account, delivered only while its slot still holds that user. */
  onFrame: (account: AccountEntry, frame: RealtimeFrame) => void;
  /** The listed accounts of each run, before any socket changes. */
  onListed?: (accounts: AccountEntry[]) => void;
}

interface Running {
  account: AccountEntry;
  socket: RealtimeSocket;
}

export function otherListedAccounts(): AccountEntry[] {
  const own = tabSlot();
  return readAccountSlots().filter((entry) => entry.slot !== own);
}

export class OtherAccountSockets {
  private readonly list: () => AccountEntry[];
  private readonly session: (slot: number) => SignInSession;
  private readonly running = new Map<number, Running>();
  private stopped = true;
  private busy = false;
  private again = false;
  private stopTimer: (() => void) | null = null;
  private readonly onStorage = () => void this.reconcile();

  constructor(private readonly options: OtherAccountSocketsOptions) {
    this.list = options.list ?? otherListedAccounts;
    this.session = options.session ?? slotSession;
  }

  start(): void {
    if (!this.stopped) return;
    this.stopped = false;
    this.stopTimer = every(RECONCILE_EVERY_MS, this.onStorage);
    window.addEventListener("storage", this.onStorage);
    void this.reconcile();
  }

  stop(): void {
    this.stopped = true;
    this.stopTimer?.();
    this.stopTimer = null;
    window.removeEventListener("storage", this.onStorage);
    for (const { socket } of this.running.values()) socket.stop();
    this.running.clear();
  }

  /** The accounts that have a socket now. */
  get accounts(): AccountEntry[] {
    return [...this.running.values()].map((running) => running.account);
  }

  /** One run at a time; a run asked for meanwhile follows the current one. */
  async reconcile(): Promise<void> {
    if (this.stopped) return;
    if (this.busy) {
      this.again = true;
      return;
    }
    this.busy = true;
    try {
      do {
        this.again = false;
        await this.run();
      } while (this.again && !this.stopped);
    } finally {
      this.busy = false;
    }
  }

  private async run(): Promise<void> {
    const listed = this.list();
    this.options.onListed?.(listed);
    for (const [slot, { account, socket }] of this.running) {
      const still = listed.some((entry) => entry.slot === slot && entry.uid === account.uid);
      if (!still || this.session(slot).uid() !== account.uid) {
        socket.stop();
        this.running.delete(slot);
      }
    }
    const missing = listed.filter((entry) => !this.running.has(entry.slot));
    await Promise.all(missing.map((entry) => this.open(entry)));
  }

  private async open(account: AccountEntry): Promise<void> {
    const session = this.session(account.slot);
    try {
      await session.ready();
    } catch {
      return;
    }
    if (this.stopped || this.running.has(account.slot) || session.uid() !== account.uid) return;
    const holds = () => session.uid() === account.uid;
    const socket = new RealtimeSocket({
      ...this.options.socket,
      // No token once the slot holds someone else, so the socket stays closed.
      token: async () => {
        if (!holds()) return null;
        const token = await session.getIdToken();
        return holds() ? token : null;
      },
    });
    socket.subscribe((frame) => {
      if (holds()) this.options.onFrame(account, frame);
    });
    this.running.set(account.slot, { account, socket });
    socket.start();
  }
}
