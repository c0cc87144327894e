import { useMemo, useState } from "react";
import { apiDelete, apiOrigin, apiPost, apiRequest, useApiData } from "../../app/api/index.js";
import { SettingsCard } from "../../app/settings/index.js";
import { useProjectList } from "../../app/workspaces/index.js";
import { Button, Dialog, TextField, useToast } from "../../app/ui/index.js";
import { errorText } from "../errorText.js";
import { CopyField } from "./CopyField.js";
import {
  accessText, type ApiToken, claudeCommand, type ConnectedApp, curlCommand, cursorConfig, lastUseText, MCP_ADDRESS, shortDate, TOKEN_PLACEHOLDER,
  tokenLifetimes,
} from "./tokens.js";
import { WorkspaceAccessField } from "./WorkspaceAccessField.js";

interface Stopping {
  kind: "token" | "app";
  id: string;
  name: string;
}

function MakeTokenForm({ onMade, onCancel }: { onMade(token: string): void; onCancel(): void }) {
  const [name, setName] = useState("");
  const [project, setProject] = useState<string | null>(null);
  const [canChange, setCanChange] = useState(true);
  const [days, setDays] = useState<number | null>(90);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const make = async () => {
    setBusy(true);
    setError(null);
    try {
      const answer = await apiPost<{ token: string }>("/me/tokens", { name: name.trim(), can_change: canChange, days, project_id: project });
      onMade(answer.token);
    } catch (failure) {
      setError(errorText(failure, "That did not work. Try again."));
    } finally {
      setBusy(false);
    }
  };
  return (
    <form
      className="panel"
      aria-label="Make a token"
      onSubmit={(e) => {
        e.preventDefault();
        if (name.trim() && !busy) void make();
      }}
    >
      <TextField label="Where it is used" value={name} maxLength={60} placeholder="For example, Claude Code on my laptop" onChange={(e) => setName(e.target.value)} />
      <WorkspaceAccessField value={project} onChange={setProject} />
      <fieldset className="fieldset plain-fieldset">
        <legend>What it can do</legend>
        <label className="flex items-start gap-2 text-14">
          <input type="radio" name="token-can" checked={canChange} onChange={() => setCanChange(true)} />
          Read and change: Spaces, tasks, files, chat and integrations
        </label>
        <label className="flex items-start gap-2 text-14">
          <input type="radio" name="token-can" checked={!canChange} onChange={() => setCanChange(false)} />
          Only read
        </label>
      </fieldset>
      <fieldset className="fieldset plain-fieldset">
        <legend>How long it lasts</legend>
        {tokenLifetimes.map((l) => (
          <label key={l.label} className="flex items-start gap-2 text-14">
            <input type="radio" name="token-days" checked={days === l.days} onChange={() => setDays(l.days)} />
            {l.label}
          </label>
        ))}
      </fieldset>
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="form-actions is-start">
        <Button type="submit" disabled={!name.trim()} loading={busy}>
          Make token
        </Button>
        <Button variant="secondary" onClick={onCancel} disabled={busy}>
          Cancel
        </Button>
      </div>
    </form>
  );
}

export function ApiTokensPanel() {
  const toast = useToast();
  const { projects } = useProjectList();
  const names = useMemo(() => new Map(projects.map((p) => [p.id, p.name])), [projects]);
  const tokens = useApiData(() => apiRequest<{ tokens: ApiToken[]; routes: string[] }>("/me/tokens"), []);
  const apps = useApiData(() => apiRequest<{ apps: ConnectedApp[] }>("/me/connected-apps"), []);
  const [making, setMaking] = useState(false);
  // The new token's text lives only here, until the page changes.
  const [fresh, setFresh] = useState<string | null>(null);
  const [stopping, setStopping] = useState<Stopping | null>(null);
  const [busy, setBusy] = useState(false);
  const shown = fresh ?? TOKEN_PLACEHOLDER;
  const secret = fresh !== null;

  const stop = async () => {
    if (!stopping) return;
    setBusy(true);
    try {
      if (stopping.kind === "token") {
        await apiDelete("/me/tokens/" + encodeURIComponent(stopping.id));
        toast(stopping.name + " is stopped. Anything using it can't reach Vorpin now.");
        tokens.reload();
      } else {
        await apiDelete("/me/connected-apps/" + encodeURIComponent(stopping.id));
        toast(stopping.name + " is disconnected. It can't reach Vorpin now.");
        apps.reload();
      }
    } catch (failure) {
      toast(errorText(failure, stopping.kind === "token" ? "That token couldn't be stopped. Try again." : "That app couldn't be disconnected. Try again."));
    } finally {
      setBusy(false);
      setStopping(null);
    }
  };

  const appList = apps.data?.apps ?? [];
  const tokenList = tokens.data?.tokens ?? [];
  return (
    <>
      {appList.length > 0 ? (
        <SettingsCard title="Connected apps" intro="AI apps you allowed by signing in to Vorpin from them. Each works as you, with your permissions. Disconnect one and it stops at once.">
          <ul className="stack-list key-list">
            {appList.map((app) => (
              <li key={app.id} className="card list-row key-row rounded-lg between pad-3-4">
                <div className="key-row-text flex wrap items-baseline min-w-0 break-anywhere">
                  <strong>{app.name}</strong>
                  <span className="quiet-note">
                    {accessText(app.can_change, app.project_id, names) + ". Allowed " + shortDate(app.created_at) + ". " + lastUseText(app.last_used_at)}
                  </span>
                </div>
                <Button variant="secondary" size="sm" onClick={() => setStopping({ kind: "app", id: app.id, name: app.name })}>
                  Disconnect
                </Button>
              </li>
            ))}
          </ul>
        </SettingsCard>
      ) : null}

      <SettingsCard title="Your tokens" intro="A token lets an AI app or a script work in your workspaces as you, with your permissions. It can't reach your account, billing, AI keys or other tokens.">
        {fresh ? (
          <div className="new-token stack gap-2 rounded-lg pad-3" data-feedback-redact="">
            <CopyField label="Your new token" text={fresh} secret />
            <p className="quiet-note">Copy it now. Vorpin keeps only a fingerprint of it, so it can't show it again. Treat it like a password.</p>
          </div>
        ) : null}
        {tokens.data && tokenList.length === 0 && !fresh ? <p className="quiet-note">No tokens yet.</p> : null}
        {tokenList.length > 0 ? (
          <ul className="stack-list key-list">
            {tokenList.map((t) => (
              <li key={t.id} className="card list-row key-row rounded-lg between pad-3-4">
                <div className="key-row-text flex wrap items-baseline min-w-0 break-anywhere">
                  <strong>{t.name}</strong>
                  <code>{"…" + t.last4}</code>
                  <span className="quiet-note">
                    {accessText(t.can_change, t.project_id, names) + ". Made " + shortDate(t.created_at) + ". " + lastUseText(t.last_used_at) + " " +
                      (t.expires_at ? "Stops " + shortDate(t.expires_at) + "." : "Lasts until you stop it.")}
                  </span>
                </div>
                <Button variant="secondary" size="sm" onClick={() => setStopping({ kind: "token", id: t.id, name: t.name })}>
                  Stop
                </Button>
              </li>
            ))}
          </ul>
        ) : null}
        {making ? (
          <MakeTokenForm
            onCancel={() => setMaking(false)}
            onMade={(token) => {
              setFresh(token);
              setMaking(false);
              tokens.reload();
            }}
          />
        ) : (
          <Button className="self-start" onClick={() => setMaking(true)}>
            Make a token
          </Button>
        )}
      </SettingsCard>

      <SettingsCard
        title="Connect an AI app"
        intro="Vorpin is an MCP server. Add it to an AI app and the app can list your workspaces, read and update tasks, comment, read and post in chat, and find files and meeting notes. A token that only reads gets only the reading tools."
      >
        <CopyField label="Claude Code" text={claudeCommand(shown)} secret={secret} />
        <CopyField label="Cursor (mcp.json)" text={cursorConfig(shown)} secret={secret} />
        <p className="quiet-note">
          {"Any other app that can add a remote MCP server with a header works the same way: the address is " + MCP_ADDRESS + " and the header is Authorization: Bearer and your token."}
        </p>
        <p className="quiet-note">{"Apps that sign in to MCP servers need no token: add " + MCP_ADDRESS + ", and the app opens Vorpin for you to allow it. It then shows under Connected apps."}</p>
      </SettingsCard>

      <SettingsCard title="Use the API" intro="Scripts can call the same API the app uses, with the token in the Authorization header. Answers are JSON.">
        <p className="quiet-note">
          <a href={apiOrigin + "/"} target="_blank" rel="noopener noreferrer">
            Read the API reference
          </a>
          : every route, with examples, a Try it button and the OpenAPI document.
        </p>
        <CopyField label="Try it" text={curlCommand(shown)} secret={secret} />
        {tokens.data?.routes.length ? (
          <details className="route-fold">
            <summary className="pointer medium">What a token can reach</summary>
            <ul className="route-list text-13">
              {tokens.data.routes.map((r) => (
                <li key={r}>
                  <code>{r}</code>
                </li>
              ))}
            </ul>
          </details>
        ) : null}
      </SettingsCard>

      {stopping ? (
        <Dialog alert
          title={(stopping.kind === "token" ? "Stop " : "Disconnect ") + stopping.name + "?"}
          compact
          onClose={() => setStopping(null)}
          actions={
            <>
              <Button variant="secondary" onClick={() => setStopping(null)}>
                Cancel
              </Button>
              <Button onClick={() => void stop()} loading={busy}>
                {stopping.kind === "token" ? "Stop token" : "Disconnect"}
              </Button>
            </>
          }
        >
          <p>
            {stopping.kind === "token"
              ? "Anything using it stops reaching Vorpin at once. This can't be undone, but you can make a new token."
              : "It stops reaching Vorpin at once. To use it again, add Vorpin in the app and allow it again."}
          </p>
        </Dialog>
      ) : null}
    </>
  );
}
