import { Link } from "react-router";
import { apiRequest, useApiData } from "../../app/api/index.js";
import { Logo, Spinner } from "../../app/ui/index.js";
import { NOT_APPROVED_REASON } from "./adminDecision.js";
import { adminConsentAddress } from "./connections.js";

function Header() {
  return (
    <header className="public-header">
      <Link to="/" aria-label="Vorpin home">
        <Logo size={26} />
      </Link>
    </header>
  );
}

/** "/microsoft-approve": what an organisation's administrator reads before approving. */
export function MicrosoftAdminApproval() {
  const app = useApiData(() => apiRequest<{ client_id: string; redirect_uri: string }>("/microsoft-app"), []);
  return (
    <main className="standalone-page consent-page gap-5">
      <Header />
      <div className="panel consent-card">
        <h1>Approve Vorpin for your organisation</h1>
        <p>
          Someone at your organisation wants to connect their Microsoft account to Vorpin, a workspace where teams and AI agents work together. Your Microsoft
          settings ask an administrator to approve it once. After that, everyone in your organisation can connect without asking again.
        </p>
        <h2> What Vorpin asks for, and why</h2>
        <ul>
          <li>
            <strong>Files and SharePoint sites:</strong> so people can open and attach the documents they choose in their workspaces.
          </li>
          <li>
            <strong>Calendar:</strong> so meetings people are invited to are added to their calendar, and only free or busy times are read to find a time.
          </li>
          <li>
            <strong>Sign-in details:</strong> the person's name and email address, to know which Microsoft account is connected.
          </li>
        </ul>
        <p className="quiet-note">
          Vorpin shares nothing with other organisations and never sells your data. Read how we handle it in our <Link to="/privacy">privacy notice</Link>.
        </p>
        {app.loading && !app.data ? (
          <Spinner label="Loading" />
        ) : app.data ? (
          <>
            <a className="button button-primary button-md" href={adminConsentAddress(app.data.client_id, app.data.redirect_uri)}>
              Approve Vorpin for your organisation
            </a>
            <p className="quiet-note">
              You need to be a Global Administrator, Cloud Application Administrator or Application Administrator. Microsoft shows the full list of permissions
              before you agree, and you can remove Vorpin at any time under Enterprise applications.
            </p>
          </>
        ) : (
          <p role="alert">Microsoft connections are not switched on in Vorpin yet.</p>
        )}
      </div>
    </main>
  );
}


/** The result of an administrator's decision; the reason is shown as text, never as markup. */
export function MicrosoftConsentResult({ ok, reason }: { ok: boolean; reason?: string | null }) {
  return (
    <main className="standalone-page consent-page gap-5">
      <Header />
      <div className="panel consent-card">
        {ok ? (
          <>
            <h1>Vorpin is approved</h1>
            <p>Everyone in your organisation can now connect OneDrive, SharePoint and Outlook to Vorpin. You can close this page.</p>
          </>
        ) : (
          <>
            <h1>Vorpin was not approved</h1>
            <p>{reason || NOT_APPROVED_REASON}</p>
          </>
        )}
      </div>
    </main>
  );
}

