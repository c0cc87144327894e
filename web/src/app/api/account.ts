// What the API client needs of the signed-in accounts. The account slots
// register the real sign-in instances here; until then every request goes out
// without an account.

/** One sign-in instance: the tab's own, or that of another account slot. */
export interface SignInSession {
  /** Resolves once the instance knows whether someone is signed in. */
  ready(): Promise<void>;
  /** The sign-in user id of the signed-in user, or null. */
  uid(): string | null;
  /**
   * The user's identity token, or null without a user. For the tab this may
   * never settle: when its session changed under the page, the page reloads.
   */
  getIdToken(forceRefresh?: boolean): Promise<string | null>;
  signOut(): Promise<void>;
}

export interface AccountSessions {
  /** The tab's account, the one every ordinary request is made as. */
  tab(): SignInSession;
  /** The sign-in instance of account slot 0-4. */
  slot(slot: number): SignInSession;
}

export const noAccount: SignInSession = {
  ready: () => Promise.resolve(),
  uid: () => null,
  getIdToken: () => Promise.resolve(null),
  signOut: () => Promise.resolve(),
};

const noAccounts: AccountSessions = {
  tab: () => noAccount,
  slot: () => noAccount,
};

let registered: AccountSessions = noAccounts;

/** Plugs in the accounts; the returned function takes them out again. */
export function registerAccountSessions(sessions: AccountSessions): () => void {
  registered = sessions;
  return () => {
    if (registered === sessions) registered = noAccounts;
  };
}

export function tabSession(): SignInSession {
  return registered.tab();
}

export function slotSession(slot: number): SignInSession {
  return registered.slot(slot);
}
