import { onAuthStateChanged } from "firebase/auth";
import { createContext, type ReactNode, useCallback, useContext, useEffect, useMemo, useReducer, useState } from "react";
import { apiRequest } from "../api/request.js";
import { isShell } from "../bridge/ipc.js";
import { renewPushSubscription } from "../desktop/push.js";
import { setSoundOwner } from "../sound/prefs.js";
import { setInterfaceSizeOwner } from "../appearance/interfaceSize.js";
import { dropAccountSlot, upsertAccountSlot } from "./accountList.js";
import { AccountSwitchedDialog } from "./AccountSwitchedDialog.js";
import { sendArrival } from "./arrival.js";
import { authReducer, type AuthState, type Me } from "./authState.js";
import { consumeExpectedSwitch, markExpectedSwitch } from "./expectSwitch.js";
import { slotAuth } from "./instances.js";
import { MarketingConsentDialog } from "./MarketingConsentDialog.js";
import { installSessionGuard, writeSessionKey } from "./sessionGuard.js";
import { registerSlotSessions } from "./sessions.js";
import { openAccountSlot, otherSignedInAccounts, signOutSlot } from "./slots.js";
import { clearTabAccount, readTabAccount, type TabAccount, writeTabAccount } from "./tabAccount.js";
import { tabSlot } from "./tabSlot.js";

export const WATCHDOG_MS = 15_000;

export interface AuthValue {
  state: AuthState;
  /** Signs the tab's account out; true when the tab moves on to another signed-in account. */
  signOut(): Promise<boolean>;
  retry(): void;
  setMe(me: Me): void;
}

const AuthContext = createContext<AuthValue | null>(null);

export function useAuth(): AuthValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error("useAuth outside AuthProvider");
  return value;
}

/** The signed-in person's id; null when signed out or drawn outside the provider (a bubble on its own). */
export function useSignedInPersonId(): string | null {
  const value = useContext(AuthContext);
  return value?.state.status === "signedIn" ? value.state.me.id : null;
}

let sessionsRegistered = false;

function registerOnce(): void {
  if (sessionsRegistered) return;
  sessionsRegistered = true;
  registerSlotSessions();
}

export interface AuthProviderProps {
  children?: ReactNode;
  /** The slot to follow; the tab's slot unless a test says otherwise. */
  slot?: number;
}

interface Switched {
  previous: TabAccount;
  current: TabAccount;
}

export function AuthProvider({ children, slot = tabSlot() }: AuthProviderProps) {
  useState(registerOnce);
  const [state, dispatch] = useReducer(authReducer, { status: "loading" });
  const [attempt, setAttempt] = useState(0);
  const [switched, setSwitched] = useState<Switched | null>(null);

  useEffect(() => {
    const auth = slotAuth(slot);
    let run = 0;
    let request: AbortController | null = null;
    let watchdog: ReturnType<typeof setTimeout> | undefined;

    const settle = (mine: number, action: Parameters<typeof dispatch>[0]) => {
      if (mine !== run) return;
      clearTimeout(watchdog);
      dispatch(action);
    };
    // Nothing settling within the time turns into the connection error screen.
    const watch = (mine: number) => {
      clearTimeout(watchdog);
      watchdog = setTimeout(() => {
        if (mine !== run) return;
        request?.abort();
        dispatch({ type: "error" });
      }, WATCHDOG_MS);
    };

    dispatch({ type: "loading" });
    watch(run);

    const unsubscribe = onAuthStateChanged(
      auth,
      (user) => {
        const mine = ++run;
        request?.abort();
        request = new AbortController();
        const { signal } = request;
        writeSessionKey(slot, user?.uid ?? null);
        const recorded = readTabAccount();
        const expected = consumeExpectedSwitch();

        if (!user) {
          clearTabAccount();
          dropAccountSlot(slot);
          setSoundOwner(null);
          setInterfaceSizeOwner(null);
          settle(mine, { type: "signedOut" });
          return;
        }
        dispatch({ type: "loading" });
        watch(mine);
        void (async () => {
          try {
            const me = await apiRequest<Me>("/me", { signal });
            if (mine !== run) return;
            const current: TabAccount = { uid: user.uid, name: me.name ?? "", email: me.email ?? "" };
            if (recorded && recorded.uid !== user.uid && !expected) setSwitched({ previous: recorded, current });
            else writeTabAccount(current);
            upsertAccountSlot({
              slot,
              uid: user.uid,
              userId: me.id,
              name: me.name ?? "",
              email: me.email ?? "",
              avatar: me.avatar_url ?? null,
            });
            setSoundOwner(me.id);
            setInterfaceSizeOwner(me.id);
            settle(mine, { type: "signedIn", uid: user.uid, me });
            sendArrival();
            if (!isShell()) void renewPushSubscription();
          } catch {
            settle(mine, { type: "error" });
          }
        })();
      },
      () => settle(run, { type: "error" }),
    );
    const removeGuard = installSessionGuard(slot, () => auth.currentUser?.uid ?? null);

    return () => {
      run++;
      unsubscribe();
      removeGuard();
      request?.abort();
      clearTimeout(watchdog);
    };
  }, [slot, attempt]);

  const retry = useCallback(() => setAttempt((n) => n + 1), []);
  const setMe = useCallback((me: Me) => dispatch({ type: "setMe", me }), []);

  const signOut = useCallback(async () => {
    markExpectedSwitch();
    await signOutSlot(slot, isShell());
    const [next] = await otherSignedInAccounts();
    if (!next) return false;
    openAccountSlot(next.slot, "/");
    return true;
  }, [slot]);

  const value = useMemo<AuthValue>(() => ({ state, signOut, retry, setMe }), [state, signOut, retry, setMe]);
  const onSignInPage = /^\/signin(\/|$)/.test(window.location.pathname);

  return (
    <AuthContext.Provider value={value}>
      {children}
      {state.status === "signedIn" && state.me.product_news_choice_pending === true && !onSignInPage ? (
        <MarketingConsentDialog onSaved={setMe} />
      ) : null}
      {switched && state.status === "signedIn" ? (
        <AccountSwitchedDialog
          previous={switched.previous}
          current={switched.current}
          slot={slot}
          onClose={() => setSwitched(null)}
        />
      ) : null}
    </AuthContext.Provider>
  );
}
