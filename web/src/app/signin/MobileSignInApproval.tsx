// "/signin/mobile": hands this browser's sign-in to the mobile app that
// showed the challenge, once the person confirms.
import { useEffect, useState } from "react";
import { Link, useLocation, useNavigate, useSearchParams } from "react-router";
import { beginAddAccount, isProviderName, useAuth } from "../accounts/index.js";
import { page } from "../accounts/page.js";
import { ApiError } from "../api/index.js";
import { Logo } from "../ui/index.js";
import { approveMobileSignIn } from "./approvals.js";
import { accountLine, ApprovalCard, SignInNotice, SignInProgress, useFreshHandOver, Waiting } from "./ApprovalCard.js";
import { BROWSER_LIST_FULL, MOBILE_APPROVED, MOBILE_CHECKING, MOBILE_FAILED, MOBILE_INVALID, MOBILE_TITLE, MOBILE_WARNING } from "./handOverTexts.js";
import { mobileReturnAddress } from "./native.js";
import { useReferrerPolicy } from "./useReferrerPolicy.js";
import "./signin.css";

const CHALLENGE = /^[A-Za-z0-9_-]{43}$/;

export function MobileSignInApproval() {
  const [params] = useSearchParams();
  const location = useLocation();
  const navigate = useNavigate();
  const { state } = useAuth();
  useReferrerPolicy("no-referrer");
  const challenge = params.get("challenge") ?? "";
  const valid = CHALLENGE.test(challenge);
  const provider = params.get("provider");
  const handsOver = valid && isProviderName(provider);
  const target = "/signin/mobile?challenge=" + challenge;
  const here = location.pathname + location.search;

  const [full, setFull] = useState(false);
  const [sending, setSending] = useState(false);
  const [approved, setApproved] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const fresh = useFreshHandOver(target, state);

  useEffect(() => {
    if (!handsOver) return;
    if (!beginAddAccount()) setFull(true);
    else navigate("/signin?add=1&native=1&provider=" + provider + "&next=" + encodeURIComponent(target), { replace: true });
  }, []);

  if (!valid) return <SignInNotice text={MOBILE_INVALID} />;
  if (full) return <SignInNotice text={BROWSER_LIST_FULL} />;
  const back = mobileReturnAddress(challenge);
  if (approved) {
    return (
      <main className="signin stack gap-4">
        <Logo />
        <p role="status">{MOBILE_APPROVED}</p>
        {back ? <a href={back}>Open Vorpin</a> : null}
      </main>
    );
  }
  if (handsOver || sending) return <SignInProgress />;
  if (state.status === "loading") return <Waiting text={MOBILE_CHECKING} />;
  if (state.status !== "signedIn") {
    return (
      <main className="signin stack gap-4">
        <Logo />
        <h1>{MOBILE_TITLE}</h1>
        <Link to={"/signin?next=" + encodeURIComponent(here)}>Sign in to continue</Link>
      </main>
    );
  }

  const approve = async () => {
    setSending(true);
    setError(null);
    try {
      await approveMobileSignIn(challenge, state.uid);
      setApproved(true);
      if (back) page.load(back);
    } catch (failure) {
      setError(failure instanceof ApiError ? failure.message : MOBILE_FAILED);
    } finally {
      setSending(false);
    }
  };

  const otherAccount = "/signin?add=1&native=1&next=" + encodeURIComponent(here);
  return (
    <ApprovalCard
      title={MOBILE_TITLE}
      line={"Continue as " + accountLine(state.me) + " on this device."}
      warning={MOBILE_WARNING}
      button={MOBILE_TITLE}
      error={error}
      fresh={fresh}
      onApprove={() => void approve()}
    >
      <Link
        to={otherAccount}
        onClick={(event) => {
          // The link leads on only with a slot kept free for the other account.
          if (beginAddAccount()) return;
          event.preventDefault();
          setFull(true);
        }}
      >
        Use a different account
      </Link>
    </ApprovalCard>
  );
}
