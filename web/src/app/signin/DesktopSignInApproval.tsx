// "/signin/desktop": the browser half of the desktop shell's browser sign-in.
// The person always confirms with the button: a return address chosen by
// another program on this computer must never get a sign-in unasked.
import { useEffect, useState } from "react";
import { useLocation, useNavigate, useSearchParams } from "react-router";
import { beginAddAccount, isProviderName, useAuth } from "../accounts/index.js";
import { ApiError } from "../api/index.js";
import { accountLine, ApprovalCard, SignInNotice, SignInProgress, useFreshHandOver, Waiting } from "./ApprovalCard.js";
import { approveDesktopSignIn } from "./approvals.js";
import { BROWSER_LIST_FULL, DESKTOP_BUTTON, DESKTOP_FAILED, DESKTOP_REQUEST_INVALID, DESKTOP_TITLE, DESKTOP_WARNING } from "./handOverTexts.js";
import { isValidLoopbackCallback } from "./loopbackCallback.js";
import { useReferrerPolicy } from "./useReferrerPolicy.js";
import "./signin.css";

/** The page's own address without "provider": where a sign-in made for it comes back to. */
export function handOverTarget(pathname: string, search: string): string {
  const query = new URLSearchParams(search);
  query.delete("provider");
  const rest = query.toString();
  return rest ? pathname + "?" + rest : pathname;
}

export function DesktopSignInApproval() {
  const [params] = useSearchParams();
  const location = useLocation();
  const navigate = useNavigate();
  const { state } = useAuth();
  useReferrerPolicy("origin");
  const request = isValidLoopbackCallback(params.get("callback"), params.get("state"));
  const provider = params.get("provider");
  const handsOver = request !== null && isProviderName(provider);
  const target = handOverTarget(location.pathname, location.search);

  const [full, setFull] = useState(false);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const fresh = useFreshHandOver(target, state);

  useEffect(() => {
    if (!request) return;
    if (handsOver) {
      if (!beginAddAccount()) {
        setFull(true);
        return;
      }
      navigate("/signin?add=1&native=1&provider=" + provider + "&next=" + encodeURIComponent(target), { replace: true });
    } else if (state.status === "signedOut") {
      navigate("/signin?next=" + encodeURIComponent(location.pathname + location.search), { replace: true });
    }
    // The request is fixed for the page's life; only the sign-in state moves.
  }, [state.status]);

  if (!request) return <SignInNotice text={DESKTOP_REQUEST_INVALID} />;
  if (full) return <SignInNotice text={BROWSER_LIST_FULL} />;
  if (state.status === "error") return <SignInNotice text={DESKTOP_FAILED} />;
  if (handsOver || sending) return <SignInProgress />;
  if (state.status !== "signedIn") return <Waiting />;

  const approve = async () => {
    setSending(true);
    setError(null);
    try {
      await approveDesktopSignIn(request);
      // The browser now shows the shell's answer page.
    } catch (failure) {
      setError(failure instanceof ApiError ? failure.message : DESKTOP_FAILED);
      setSending(false);
    }
  };

  return (
    <ApprovalCard
      title={DESKTOP_TITLE}
      line={"Continue as " + accountLine(state.me) + " in the desktop app on this computer."}
      warning={DESKTOP_WARNING}
      button={DESKTOP_BUTTON}
      error={error}
      fresh={fresh}
      onApprove={() => void approve()}
    />
  );
}
