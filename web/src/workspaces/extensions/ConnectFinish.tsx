// The pages a provider's sign-in returns to: /connect/github after the GitHub app is
// installed, /connect/:service after a Google or Microsoft sign-in. Each finishes once
// per page load, for the person who started it.
import { useEffect, useRef, useState } from "react";
import { Link, useLocation, useNavigate, useParams } from "react-router";
import { ApiError, apiPost } from "../../app/api/index.js";
import { Spinner, useToast } from "../../app/ui/index.js";
import { errorText } from "../errorText.js";
import { consentResult, safeReturnPath } from "./rules.js";
import { useConnectorPieces } from "./slots.js";
import "./extensions.css";

const TRY_AGAIN = "That did not work. Try again.";

function ErrorPage({ title, message, detail, children }: { title: string; message: string; detail?: string | null; children?: React.ReactNode }) {
  return (
    <main className="connect-finish stack items-start gap-3">
      <h1>{title}</h1>
      <p>{message}</p>
      {/* What the provider said is text, never markup. */}
      {detail ? <p className="quiet-note connect-detail pre-wrap break-anywhere">{detail}</p> : null}
      {children}
      <Link to="/">Back to your workspaces</Link>
    </main>
  );
}

export function GitHubConnectFinish() {
  const { search } = useLocation();
  const navigate = useNavigate();
  const toast = useToast();
  const started = useRef(false);
  const [failure, setFailure] = useState<string | null>(null);
  const query = new URLSearchParams(search);
  const installation = query.get("installation_id");
  const code = query.get("code");
  const state = query.get("state");
  const missing = !installation || !code || !state;

  useEffect(() => {
    if (missing || started.current) return;
    started.current = true;
    apiPost<{ connector: { account: string | null }; project: string }>("/connectors/github/finish", { installation_id: installation, code, state }).then(
      (answer) => {
        toast("GitHub is connected to " + (answer.connector?.account ?? "") + ".");
        navigate(safeReturnPath(`/p/${encodeURIComponent(answer.project)}/extensions`), { replace: true });
      },
      (e: unknown) =>
        setFailure(e instanceof ApiError && e.status === 403 ? "GitHub did not show that account as yours, so it was not connected." : errorText(e, TRY_AGAIN)),
    );
  }, [missing, installation, code, state, navigate, toast]);

  if (missing) return <ErrorPage title="GitHub was not connected" message="That link is missing something. Start again from your workspace, under Skills and tools." />;
  if (failure) return <ErrorPage title="GitHub was not connected" message={failure} />;
  return (
    <main className="connect-finish stack items-start gap-3">
      <Spinner label="Connecting GitHub…" />
      <p>Connecting GitHub…</p>
    </main>
  );
}

const SERVICE_NAMES: Record<string, string> = { google: "Google", microsoft: "Microsoft" };

/** "/connect/:service": an organisation's approval result, else the sign-in's finish. */
export function ConnectServiceRoute() {
  const { search } = useLocation();
  const pieces = useConnectorPieces();
  const consent = consentResult(new URLSearchParams(search));
  const Result = pieces.MicrosoftConsentResult;
  if (consent && Result) return <Result ok={consent.ok} reason={consent.reason} />;
  return <ProviderConnectFinish />;
}

export function ProviderConnectFinish() {
  const { service = "" } = useParams();
  const { search } = useLocation();
  const navigate = useNavigate();
  const started = useRef(false);
  const pieces = useConnectorPieces();
  const [failure, setFailure] = useState<string | null>(null);
  const query = new URLSearchParams(search);
  const name = SERVICE_NAMES[service] ?? "The service";
  const error = query.get("error");
  const code = query.get("code");
  const state = query.get("state");
  const known = service in SERVICE_NAMES;
  const problem = error
    ? error === "access_denied"
      ? "You chose not to allow it, so nothing was connected."
      : name + " did not finish signing in. Try again."
    : !code || !state || !known
      ? "That link is missing something. Start again from where you connected it."
      : null;

  useEffect(() => {
    if (problem || started.current) return;
    started.current = true;
    apiPost<{ return_to?: string }>(`/oauth/${service}/finish`, { code, state }).then(
      (answer) => navigate(safeReturnPath(answer.return_to), { replace: true }),
      (e: unknown) => setFailure(errorText(e, TRY_AGAIN)),
    );
  }, [problem, service, code, state, navigate]);

  const Approval = service === "microsoft" ? pieces.MicrosoftApprovalLink : undefined;
  if (problem || failure) {
    return (
      <ErrorPage title="Not connected" message={problem ?? failure!} detail={error && error !== "access_denied" ? query.get("error_description") : null}>
        {Approval ? <Approval /> : null}
      </ErrorPage>
    );
  }
  return (
    <main className="connect-finish stack items-start gap-3">
      <Spinner label={"Connecting " + name + "…"} />
      <p>{"Connecting " + name + "…"}</p>
    </main>
  );
}
