// "/signin/finish": where a sign-in link from the mail lands.
import { type FormEvent, useEffect, useRef, useState } from "react";
import { useNavigate, useSearchParams } from "react-router";
import { finishAddAccount, tabSlot, useAuth } from "../accounts/index.js";
import { Button, Logo, Spinner, TextField } from "../ui/index.js";
import { isEmailSignInLink, signInWithLink, storedSignInEmail } from "./emailLink.js";
import { rememberNativeReturn } from "./native.js";
import { handRelayCode } from "./relayCode.js";
import { isOwnRelay, isRelayId } from "./relays.js";
import { safeNextPath } from "./safeNext.js";
import "./signin.css";

export const EMAIL_MISMATCH = "That email doesn't match the link. Check it and try again.";
export const FINISH_EXPIRED = "That link has expired or was already used. Ask for a new one.";

function querySlot(value: string | null): number | null {
  return value !== null && /^[0-4]$/.test(value) ? Number(value) : null;
}

/** "123456" as "1 2 3 4 5 6", easier to read out and type. */
function spaced(code: string): string {
  return code.split("").join(" ");
}

type Mode =
  | { kind: "relayOffer" }
  | { kind: "handing" }
  | { kind: "code"; code: string; copied: string | null }
  | { kind: "signingIn" }
  | { kind: "askEmail"; error: string | null }
  | { kind: "failed" };

function RelayCode({ code, copied, onCopied, onHere }: { code: string; copied: string | null; onCopied(text: string): void; onHere(): void }) {
  const copy = () => {
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(code))
      .then(
        () => onCopied("Copied"),
        () => onCopied("Could not copy. Select the code and copy it."),
      );
  };
  return (
    <section className="signin-relay">
      <h1>Type this code where you asked for the link</h1>
      <p>Go back to Vorpin, where you asked to sign in, and type this code there. It works for 30 minutes.</p>
      <button type="button" className="signin-code pointer bg-surface rounded-lg pad-4 ink nowrap" aria-label={"Copy code " + spaced(code)} onClick={copy}>
        {spaced(code)}
      </button>
      <p className="quiet text-14" aria-live="polite">
        {copied ?? "Tap or click to copy"}
      </p>
      <Button variant="ghost" onClick={onHere}>
        Sign in on this device instead
      </Button>
    </section>
  );
}

export function SignInFinishPage() {
  const [params] = useSearchParams();
  const navigate = useNavigate();
  const { state } = useAuth();
  const next = safeNextPath(params.get("next"));
  const slot = querySlot(params.get("slot")) ?? tabSlot();
  const adding = slot !== tabSlot();
  const relay = params.get("relay");
  const [link] = useState(() => window.location.href);
  const [isLink] = useState(() => isEmailSignInLink(slot, link));
  // A link asked for in another browser or app: it cannot sign that one in from here.
  const [mode, setMode] = useState<Mode | null>(() => (isLink && isRelayId(relay) && !isOwnRelay(relay) ? { kind: "relayOffer" } : null));
  const [email, setEmail] = useState("");
  const started = useRef(false);

  const signIn = async (address: string) => {
    setMode({ kind: "signingIn" });
    try {
      const user = await signInWithLink(slot, address, link);
      rememberNativeReturn(next, user.uid);
      if (adding) await finishAddAccount(slot, user, next, "switch");
      else navigate(next, { replace: true });
    } catch (error) {
      const code = (error as { code?: unknown } | null)?.code;
      setMode(code === "auth/invalid-email" ? { kind: "askEmail", error: EMAIL_MISMATCH } : { kind: "failed" });
    }
  };

  const signInHere = () => {
    const stored = storedSignInEmail();
    if (stored) void signIn(stored);
    else setMode({ kind: "askEmail", error: null });
  };

  useEffect(() => {
    if (mode !== null || started.current || state.status === "loading") return;
    started.current = true;
    if ((state.status === "signedIn" && !adding) || !isLink) {
      navigate(state.status === "signedIn" ? next : "/signin", { replace: true });
      return;
    }
    signInHere();
  }, [mode, state.status]);

  const hand = async () => {
    if (!isRelayId(relay)) return;
    setMode({ kind: "handing" });
    try {
      const code = await handRelayCode(relay, link);
      setMode({ kind: "code", code, copied: null });
    } catch {
      // Signing in here still works; the code was only a way around it.
      setMode(null);
    }
  };

  const submitEmail = (event: FormEvent) => {
    event.preventDefault();
    if (email.trim() !== "") void signIn(email.trim());
  };

  let body;
  switch (mode?.kind) {
    case "relayOffer":
      body = (
        <section className="signin-relay">
          <h1>Sign in where you asked for the link</h1>
          <p>This link was asked for in another browser or app. Show a code to type there, or sign in on this device instead.</p>
          <Button onClick={() => void hand()}>Show the code</Button>
          <Button variant="ghost" onClick={() => setMode(null)}>
            Sign in on this device instead
          </Button>
        </section>
      );
      break;
    case "handing":
      body = (
        <section className="signin-progress">
          <Spinner />
          <p>One moment.</p>
        </section>
      );
      break;
    case "code":
      body = (
        <RelayCode code={mode.code} copied={mode.copied} onCopied={(copied) => setMode({ ...mode, copied })} onHere={() => setMode(null)} />
      );
      break;
    case "askEmail":
      body = (
        <form className="signin-email" onSubmit={submitEmail}>
          <h1>Confirm the email you asked the link for.</h1>
          {mode.error ? (
            <p className="text-vor" role="alert">
              {mode.error}
            </p>
          ) : null}
          <TextField label="Your email" type="email" autoComplete="email" value={email} onChange={(e) => setEmail(e.target.value)} required />
          <Button type="submit">Sign me in</Button>
        </form>
      );
      break;
    case "failed":
      body = (
        <section>
          <p className="text-vor" role="alert">
            {FINISH_EXPIRED}
          </p>
          <Button onClick={() => navigate("/signin", { replace: true })}>Back to sign in</Button>
        </section>
      );
      break;
    default:
      body = (
        <section className="signin-progress">
          <Spinner />
          <h1>Signing you in</h1>
          <p>One moment.</p>
        </section>
      );
  }

  return (
    <main className="signin stack gap-4">
      <Logo />
      {body}
    </main>
  );
}
