import { Link, useLocation } from "react-router";
import { AccountMenuAccounts, useAuth } from "../app/accounts/index.js";
import type { ApiError } from "../app/api/errors.js";
import { Button } from "../app/ui/index.js";
import { CallWindowFrame } from "./CallWindowFrame.js";
import { supportEmail } from "./settings.js";

export interface GateErrorProps {
  /** null when an answer came for another workspace. */
  error: ApiError | null;
  retry(): void;
}

function Body({ error, retry }: GateErrorProps) {
  const { state } = useAuth();
  const location = useLocation();
  const signedIn = state.status === "signedIn";

  if (error?.status === 0) {
    return (
      <>
        <h1>We couldn't reach Vorpin</h1>
        <p>Check your connection and try again.</p>
        <Button onClick={retry}>Try again</Button>
      </>
    );
  }
  if (error?.code === "suspended") {
    return (
      <>
        <h1>This workspace is suspended</h1>
        <p>{"Vorpin has closed it for now while we look into a report. Write to " + supportEmail + " if you think this is a mistake."}</p>
      </>
    );
  }
  return (
    <>
      <h1>We couldn't find that workspace</h1>
      <p>
        {signedIn
          ? "It may have been deleted, made private, or the link is wrong. Ask the owner if you're meant to be on it."
          : "It may be private, or the link is wrong. If someone invited you, sign in and open their link again."}
      </p>
      {signedIn && error?.status === 404 ? (
        <div className="stack gap-2 border-line rounded-lg pad-4">
          <p>{"Signed in as " + state.me.email + ". Switch or add the account invited to this workspace to reopen this link."}</p>
          <div role="menu" aria-label="Accounts">
            <AccountMenuAccounts returnPath={location.pathname + location.search} />
          </div>
        </div>
      ) : null}
    </>
  );
}

/** Why a workspace address shows no workspace. */
export function GateError(props: GateErrorProps) {
  const { state } = useAuth();
  return (
    <CallWindowFrame>
      <section className="gate-error stack gap-3" role="alert">
        <Body {...props} />
        {state.status === "signedIn" ? <Link to="/">Your workspaces</Link> : <Link to="/signin">Sign in</Link>}
      </section>
    </CallWindowFrame>
  );
}
