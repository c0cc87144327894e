// "/signin": sign in, add another account to a free slot, or sign in for a
// desktop or mobile hand-over.
import { type User, getRedirectResult } from "firebase/auth";
import { useCallback, useEffect, useRef, useState } from "react";
import { Link, useLocation, useNavigate, useSearchParams } from "react-router";
import {
  type AccountEntry,
  clearReservation,
  finishAddAccount,
  firstName,
  isProviderName,
  nativeProviderKey,
  openAccountSlot,
  otherSignedInAccounts,
  providerLabels,
  providerSignIn,
  type ProviderName,
  reservedSlot,
  SAME_EMAIL_JOINED,
  sameEmailJoin,
  type SignInWay,
  slotAuth,
  storageKeys,
  tabSlot,
  useAuth,
} from "../accounts/index.js";
import { ApiError } from "../api/index.js";
import { isDesktopShell } from "../desktop/index.js";
import { ConnectionErrorScreen } from "../chrome/ConnectionErrorScreen.js";
import { LoadingScreen } from "../chrome/SignedInGate.js";
import { Button, Logo } from "../ui/index.js";
import { type AccountExists, lookUpAccountExists } from "./accountExists.js";
import { AccountExistsNotice } from "./AccountExistsNotice.js";
import { type Duplicate, DuplicateNotice } from "./DuplicateNotice.js";
import { CodeForm, EmailForm } from "./EmailForms.js";
import { sendSignInLink, signInWithLink } from "./emailLink.js";
import { EMAIL_FALLBACK, PROVIDER_FALLBACK, signInErrorText } from "./errorText.js";
import { MicrosoftHint } from "./MicrosoftHint.js";
import { isHandOverTarget, rememberNativeReturn } from "./native.js";
import { takeRelayCode } from "./relayCode.js";
import { safeNextPath } from "./safeNext.js";
import { ShellProgress } from "./ShellProgress.js";
import { CHECKING_CODE, HERO_NOTE, LINK_EXPIRED, NO_REDIRECT_RESULT, REDIRECT_TIMEOUT, SENDING_LINK } from "./texts.js";
import { reportSignInTrouble } from "./trouble.js";
import { useShellSignIn } from "./useShellSignIn.js";
import "./signin.css";

const REDIRECT_WAIT_MS = 20_000;
const SILENT = new Set(["auth/popup-closed-by-user", "auth/cancelled-popup-request"]);
// Failures Microsoft gives for reasons an administrator's approval would not change.
const NOT_APPROVAL = new Set([
  "auth/account-exists-with-different-credential",
  "auth/operation-not-allowed",
  "auth/popup-blocked",
  "auth/network-request-failed",
  "auth/cancelled-popup-request",
]);
const ACCOUNT_EXISTS = "auth/account-exists-with-different-credential";

type Running = { way: ProviderName } | { way: "email"; step: "sending" | "checking" };

function errorCode(error: unknown): string {
  const code = (error as { code?: unknown } | null)?.code;
  return typeof code === "string" && code !== "" ? code : "unknown";
}

function readSession(key: string): string | null {
  try {
    return sessionStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeSession(key: string, value: string | null): void {
  try {
    if (value === null) sessionStorage.removeItem(key);
    else sessionStorage.setItem(key, value);
  } catch {
    // Without session storage a hand-over may start twice; nothing worse.
  }
}

export function SignInPage() {
  const [params] = useSearchParams();
  const navigate = useNavigate();
  const location = useLocation();
  const { state } = useAuth();
  const next = safeNextPath(params.get("next"));
  const native = params.has("native");
  const addAsked = params.has("add");
  const [reserved] = useState(() => (addAsked ? reservedSlot() : null));
  const adding = reserved !== null;
  const slot = reserved ?? tabSlot();

  const [running, setRunning] = useState<Running | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [microsoftHint, setMicrosoftHint] = useState(false);
  const [duplicate, setDuplicate] = useState<Duplicate | null>(null);
  const [conflict, setConflict] = useState<{ found: AccountExists; provider: ProviderName } | null>(null);
  const [sent, setSent] = useState<{ email: string; relay: string } | null>(null);
  const [others, setOthers] = useState<AccountEntry[]>([]);
  const shell = useShellSignIn();
  // A sign-in under way owns what happens next; the signed-in redirect waits for it.
  const busy = useRef(false);

  const signedIn = state.status === "signedIn";
  useEffect(() => {
    if (signedIn && !adding && !busy.current && running === null) navigate(next, { replace: true });
  }, [signedIn, adding, running, next, navigate]);

  useEffect(() => {
    let alive = true;
    otherSignedInAccounts()
      .then((list) => alive && setOthers(list))
      .catch(() => {});
    return () => {
      alive = false;
    };
  }, []);

  const fail = useCallback(
    (error: unknown, way: SignInWay, fallback: string) => {
      const code = error instanceof ApiError ? error.code : errorCode(error);
      if (SILENT.has(code)) return;
      reportSignInTrouble(code, way, adding);
      setError(signInErrorText(code, fallback, way, adding));
      setMicrosoftHint(way === "microsoft" && !NOT_APPROVAL.has(code));
    },
    [adding],
  );

  /**
   * What follows any sign-in on this page. A hand-over goes back to its
   * approval page, where the person confirms it: a sign-in made here never
   * approves another app by itself.
   */
  const afterSignIn = useCallback(
    async (user: User, way: SignInWay) => {
      rememberNativeReturn(next, user.uid);
      if (!adding) return;
      const found = await finishAddAccount(slot, user, next, native ? "switch" : "say");
      if (found) setDuplicate({ entry: found, way });
    },
    [adding, native, next, slot],
  );

  const run = useCallback(
    async (how: Running, work: () => Promise<void>, onError: (error: unknown) => void) => {
      if (busy.current) return;
      busy.current = true;
      shell.reset();
      setError(null);
      setMicrosoftHint(false);
      setDuplicate(null);
      setConflict(null);
      setRunning(how);
      try {
        await work();
      } catch (error) {
        onError(error);
      } finally {
        busy.current = false;
        setRunning(null);
      }
    },
    [shell],
  );

  const signInWith = useCallback(
    (provider: ProviderName, hint?: string) =>
      run(
        { way: provider },
        async () => {
          const auth = slotAuth(slot);
          let user: User;
          try {
            user = await providerSignIn(provider, auth, hint ? { choose: adding, hint } : { choose: adding });
          } catch (error) {
            if (errorCode(error) !== ACCOUNT_EXISTS) throw error;
            const joined = await sameEmailJoin(provider, auth, error).catch(() => null);
            if (!joined) {
              const found = await lookUpAccountExists(auth, error);
              reportSignInTrouble("auth/account-exists ways=" + (found.ways.join(",") || "unknown"), provider, adding);
              setConflict({ found, provider });
              throw error;
            }
            reportSignInTrouble(SAME_EMAIL_JOINED, provider, adding);
            user = joined;
          }
          await afterSignIn(user, provider);
        },
        (error) => fail(error, provider, PROVIDER_FALLBACK),
      ),
    [run, slot, adding, afterSignIn, fail],
  );

  const sendLink = (email: string) =>
    run(
      { way: "email", step: "sending" },
      async () => {
        const relay = await sendSignInLink(email, next, slot);
        setSent({ email, relay });
      },
      (error) => fail(error, "email", EMAIL_FALLBACK),
    );

  const takeCode = (code: string) => {
    if (!sent) return;
    return run(
      { way: "email", step: "checking" },
      async () => {
        const link = await takeRelayCode(sent.relay, code);
        const user = await signInWithLink(slot, sent.email, link);
        await afterSignIn(user, "email");
      },
      (error) => {
        const code = error instanceof ApiError ? "vorpin/relay-code" : errorCode(error);
        reportSignInTrouble(code, "email", adding);
        setError(error instanceof ApiError ? error.message : LINK_EXPIRED);
      },
    );
  };

  // Coming back from a provider's redirect.
  useEffect(() => {
    if (addAsked && reserved === null) reportSignInTrouble("vorpin/add-slot-lost", "unknown", true);
    const provider = readSession(storageKeys.signInRedirect);
    if (!isProviderName(provider)) return;
    writeSession(storageKeys.signInRedirect, null);
    void run(
      { way: provider },
      async () => {
        let timer: ReturnType<typeof setTimeout> | undefined;
        const timeout = new Promise<never>((_, reject) => {
          timer = setTimeout(() => reject(Object.assign(new Error("timeout"), { code: "vorpin/redirect-timeout" })), REDIRECT_WAIT_MS);
        });
        try {
          const result = await Promise.race([getRedirectResult(slotAuth(slot)), timeout]);
          if (!result?.user) {
            reportSignInTrouble("vorpin/no-redirect-result", provider, adding);
            setError(NO_REDIRECT_RESULT);
            return;
          }
          await afterSignIn(result.user, provider);
        } finally {
          clearTimeout(timer);
        }
      },
      (error) => {
        if (errorCode(error) === "vorpin/redirect-timeout") {
          reportSignInTrouble("vorpin/redirect-timeout", provider, adding);
          setError(REDIRECT_TIMEOUT);
        } else fail(error, provider, PROVIDER_FALLBACK);
      },
    );
    // Once per page: the stored provider is cleared at once.
  }, []);

  // A hand-over that named its provider starts it by itself, once per tab.
  useEffect(() => {
    const provider = params.get("provider");
    if (!native || !isProviderName(provider) || !isHandOverTarget(next)) return;
    const key = nativeProviderKey(next, provider);
    if (readSession(key) === "started") return;
    writeSession(key, "started");
    void signInWith(provider);
  }, []);

  if (running && (isDesktopShell || native)) {
    const detail =
      running.way === "email"
        ? running.step === "sending"
          ? SENDING_LINK
          : CHECKING_CODE
        : "Continue with " + providerLabels[running.way] + " in the secure sign-in window.";
    return (
      <main className="signin stack gap-4">
        <ShellProgress detail={detail} shell={isDesktopShell && running.way !== "email"} signInUrl={shell.signInUrl} browserError={shell.browserError} />
      </main>
    );
  }

  // Until the stored accounts are read nobody knows whether to sign in, and a
  // signed-in person is on the way to `next`: either way the form would only
  // flash by on every start.
  if (!adding && running === null && (state.status === "loading" || signedIn)) return <LoadingScreen />;
  // A stored account the service could not confirm is still signed in: offer a retry, not the form.
  if (!adding && running === null && state.status === "error") return <ConnectionErrorScreen />;

  if (duplicate) {
    return (
      <main className="signin stack gap-4">
        <DuplicateNotice
          duplicate={duplicate}
          onContinue={() => {
            clearReservation();
            openAccountSlot(duplicate.entry.slot, next);
          }}
          onRetry={(way) => {
            setDuplicate(null);
            if (way === "email") setSent(null);
            if (way !== "email" && way !== "apple") void signInWith(way);
          }}
        />
      </main>
    );
  }

  const me = state.status === "signedIn" ? state.me : null;
  const providerRunning = running !== null && running.way !== "email";
  return (
    <main className="signin stack gap-4">
      <Logo />
      {adding ? (
        <>
          <h1>Add another account</h1>
          <p>
            {"Sign in with the other account." +
              (me
                ? " You stay signed in as " +
                  firstName(me) +
                  " too, and you can switch between them from your account menu. Each tab shows the account you chose for it."
                : "")}
          </p>
          <Button
            variant="ghost"
            onClick={() => {
              clearReservation();
              // A first page of the tab has nowhere to go back to.
              if (location.key !== "default") navigate(-1);
              else navigate(next);
            }}
          >
            Cancel
          </Button>
        </>
      ) : (
        <>
          <h1>Come make something.</h1>
          <p>{HERO_NOTE}</p>
        </>
      )}

      {error ? (
        <p className="text-vor" role="alert">
          {error}
        </p>
      ) : null}
      {microsoftHint ? <MicrosoftHint /> : null}
      {conflict && !sent ? (
        <AccountExistsNotice
          conflict={conflict.found}
          provider={conflict.provider}
          onWay={(way) => {
            const email = conflict.found.email;
            if (way !== "email") void signInWith(way, email ?? undefined);
            else if (email) void sendLink(email);
            else setConflict(null);
          }}
        />
      ) : null}

      {sent ? (
        <CodeForm email={sent.email} adding={adding} busy={running !== null} onCode={(code) => void takeCode(code)} onOtherEmail={() => setSent(null)} />
      ) : (
        <>
          <div className="signin-providers">
            {(["google", "apple", "microsoft", "github"] as const).map((provider) => (
              <Button
                key={provider}
                variant="secondary"
                size="lg"
                disabled={running !== null}
                loading={providerRunning && running.way === provider}
                onClick={() => void signInWith(provider)}
              >
                {"Continue with " + providerLabels[provider]}
              </Button>
            ))}
          </div>
          <p className="quiet text-center">or get a sign-in link</p>
          <EmailForm busy={running !== null} onSend={(email) => void sendLink(email)} />
        </>
      )}

      {others.length > 0 ? (
        <section className="signin-others">
          <h2>Still signed in on this browser</h2>
          {others.map((entry) => (
            <Button
              key={entry.slot}
              variant="ghost"
              onClick={() => {
                if (adding) clearReservation();
                openAccountSlot(entry.slot, next);
              }}
            >
              {"Continue as " + (entry.name || entry.email)}
            </Button>
          ))}
        </section>
      ) : null}

      <footer className="quiet text-14">
        <p>Free for teams of up to 3. No card needed.</p>
        <Link to="/terms">Terms</Link> <Link to="/privacy">Privacy</Link>
      </footer>
    </main>
  );
}
