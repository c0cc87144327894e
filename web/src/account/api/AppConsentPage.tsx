import { useEffect, useState } from "react";
import { Navigate, useLocation } from "react-router";
import { apiPost, apiRequest } from "../../app/api/index.js";
import { beginAddAccount, firstName, openAccountSlot, useAuth, useOtherAccounts } from "../../app/accounts/index.js";
import { Avatar, Button, Logo, Spinner } from "../../app/ui/index.js";
import { errorText } from "../errorText.js";
import { consentRefusal, denyAddress, readConsentQuery, wantsWrite } from "./consent.js";
import { WorkspaceAccessField } from "./WorkspaceAccessField.js";

interface Client {
  name: string;
  returns_to: string;
}

function Shell({ children }: { children: React.ReactNode }) {
  return (
    <main className="standalone-page consent-page gap-5">
      <Logo size={26} />
      <div className="panel consent-card">{children}</div>
    </main>
  );
}

/** "/oauth/authorize": an outside app asks to work as the signed-in person. */
export function AppConsentPage() {
  const { state } = useAuth();
  const { pathname, search } = useLocation();
  const here = pathname + search;
  const query = readConsentQuery(search);
  const refusal = consentRefusal(query);
  const others = useOtherAccounts();
  const [client, setClient] = useState<Client | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [project, setProject] = useState<string | null>(null);
  const [canChange, setCanChange] = useState(() => wantsWrite(query.scope));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [leaving, setLeaving] = useState(false);
  const signedIn = state.status === "signedIn";

  useEffect(() => {
    if (!signedIn || refusal) return;
    let live = true;
    const q = new URLSearchParams({ client_id: query.client_id!, redirect_uri: query.redirect_uri! });
    apiRequest<Client>("/oauth/client?" + q.toString()).then(
      (answer) => live && setClient(answer),
      (e: unknown) => live && setFailure(errorText(e, "Vorpin couldn't check this app. Try again.")),
    );
    return () => {
      live = false;
    };
  }, [signedIn, refusal, query.client_id, query.redirect_uri]);

  if (state.status === "signedOut") return <Navigate to={"/signin?next=" + encodeURIComponent(here)} replace />;
  if (state.status !== "signedIn") {
    return (
      <Shell>
        <Spinner label="Loading" />
      </Shell>
    );
  }
  const reason = refusal ?? failure;
  if (reason) {
    return (
      <Shell>
        <h1>This app can't connect</h1>
        <p>{reason}</p>
      </Shell>
    );
  }
  if (!client) {
    return (
      <Shell>
        <Spinner label="Loading" />
      </Shell>
    );
  }
  if (leaving) {
    return (
      <Shell>
        <h1>{"Back to " + client.name}</h1>
        <p>You can close this tab if it stays open.</p>
      </Shell>
    );
  }

  const me = state.me;
  const allow = async () => {
    setBusy(true);
    setError(null);
    try {
      const answer = await apiPost<{ redirect: string }>("/oauth/approve", {
        client_id: query.client_id, redirect_uri: query.redirect_uri, code_challenge: query.code_challenge, code_challenge_method: query.code_challenge_method,
        can_change: canChange, project_id: project, ...(query.state ? { state: query.state } : {}), ...(query.resource ? { resource: query.resource } : {}),
      });
      setLeaving(true);
      window.location.assign(answer.redirect);
    } catch (e) {
      setError(errorText(e, "That didn't work. Try again."));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Shell>
      <h1>{client.name + " wants to use your Vorpin"}</h1>
      <div className="list-row consent-account">
        <Avatar name={me.name} src={me.avatar_url ?? null} size={40} />
        <div className="stack">
          <strong>{me.name}</strong>
          <span className="quiet-note">{me.email}</span>
        </div>
      </div>
      <div className="form-actions is-start">
        {others.map((o) => (
          <Button key={o.slot} variant="secondary" size="sm" onClick={() => openAccountSlot(o.slot, here)}>
            {"Use " + firstName(o) + " instead"}
          </Button>
        ))}
        <Button
          variant="ghost"
          size="sm"
          onClick={() => {
            if (beginAddAccount()) window.location.assign("/signin?add=1&next=" + encodeURIComponent(here));
          }}
        >
          Another account
        </Button>
      </div>
      <p>
        It will work in your workspaces as you, with your permissions, until you disconnect it in Account. It can never reach your account, billing, AI keys or
        tokens, or delete workspace content.
      </p>
      <WorkspaceAccessField value={project} onChange={setProject} />
      <fieldset className="fieldset plain-fieldset">
        <legend>What it may do</legend>
        <label className="flex items-start gap-2 text-14">
          <input type="radio" name="consent-can" checked={!canChange} onChange={() => setCanChange(false)} />
          <span>
            <strong>Only read</strong> <span className="quiet-note">Your workspaces, tasks, chats, files and meeting notes.</span>
          </span>
        </label>
        <label className="flex items-start gap-2 text-14">
          <input type="radio" name="consent-can" checked={canChange} onChange={() => setCanChange(true)} />
          <span>
            <strong>Read and change</strong>{" "}
            <span className="quiet-note">Also create and update Spaces and tasks, comment, send chat messages, edit text files and configure webhooks.</span>
          </span>
        </label>
      </fieldset>
      <p className="quiet-note">{"Afterwards you go back to " + client.returns_to + ". Only allow apps you trust and started this from yourself."}</p>
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="form-actions is-start">
        <Button onClick={() => void allow()} loading={busy}>
          Allow
        </Button>
        <Button variant="secondary" disabled={busy} onClick={() => window.location.assign(denyAddress(query.redirect_uri!, query.state))}>
          Deny
        </Button>
      </div>
    </Shell>
  );
}
