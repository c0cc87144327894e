// What an account leaves in this browser besides its sign-in: the chat and
// task caches register their clean-up here and run at the tab's sign-out.
export interface SignedOutAccount {
  slot: number;
  uid: string;
  /** The service's person id, when known. */
  userId: string | null;
}

export type AccountCleanup = (account: SignedOutAccount) => void | Promise<void>;

const cleanups = new Set<AccountCleanup>();

/** Adds a clean-up; the returned function takes it out again. */
export function onAccountSignOut(cleanup: AccountCleanup): () => void {
  cleanups.add(cleanup);
  return () => cleanups.delete(cleanup);
}

/** Runs every clean-up; one that fails does not stop the others. */
export async function clearAccountCaches(account: SignedOutAccount): Promise<void> {
  await Promise.all(
    [...cleanups].map(async (cleanup) => {
      try {
        await cleanup(account);
      } catch {
        // A cache that cannot be cleared is overwritten by the next account.
      }
    }),
  );
}
