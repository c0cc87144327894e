// Test-only: the account slots as the sign-in screens see them, so the page
// tests can say who is signed in and what a sign-in answers.
import { type Mock, vi } from "vitest";

type Fn = Mock<(...args: any[]) => any>;
import type { AccountEntry, AuthState } from "../accounts/index.js";

export type { Fn };

export interface FakeAccounts {
  state: AuthState;
  others: AccountEntry[];
  tabSlot: number;
  reserved: number | null;
  providerSignIn: Fn;
  finishAddAccount: Fn;
  openAccountSlot: Fn;
  clearReservation: Fn;
  sameEmailJoin: Fn;
}

export function fakeAccounts(): FakeAccounts {
  return {
    state: { status: "signedOut" },
    others: [],
    tabSlot: 0,
    reserved: null,
    providerSignIn: vi.fn(),
    finishAddAccount: vi.fn(async () => null) as Fn,
    openAccountSlot: vi.fn(),
    clearReservation: vi.fn(),
    sameEmailJoin: vi.fn(async () => null) as Fn,
  };
}

/** The module's stand-in, reading the current fake at call time. */
export async function accountsModule(fake: () => FakeAccounts, importOriginal: () => Promise<typeof import("../accounts/index.js")>) {
  const real = await importOriginal();
  return {
    ...real,
    useAuth: () => ({ state: fake().state, signOut: vi.fn(), retry: vi.fn(), setMe: vi.fn() }),
    tabSlot: () => fake().tabSlot,
    reservedSlot: () => fake().reserved,
    clearReservation: (...args: unknown[]) => fake().clearReservation(...args),
    otherSignedInAccounts: async () => fake().others,
    providerSignIn: (...args: unknown[]) => fake().providerSignIn(...args),
    finishAddAccount: (...args: unknown[]) => fake().finishAddAccount(...args),
    openAccountSlot: (...args: unknown[]) => fake().openAccountSlot(...args),
    sameEmailJoin: (...args: unknown[]) => fake().sameEmailJoin(...args),
    slotAuth: () => ({ app: { options: { apiKey: "test-key" } } }) as never,
  };
}

export const me = { id: "p_ann", email: "ann@vorpin.test", name: "Ann Lee" };

export function entry(slot: number, name: string, email: string): AccountEntry {
  return { slot, uid: "uid-" + slot, userId: "p_" + slot, name, email, avatar: null };
}

export function authError(code: string): Error {
  return Object.assign(new Error(code), { code });
}
