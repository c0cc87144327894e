import { useId, useState } from "react";
import { useApiData } from "../../app/api/index.js";
import { Button, Spinner, useToast } from "../../app/ui/index.js";
import { staffApi } from "../api.js";
import { date } from "../format.js";
import { changeError, LoadError, StatusBadge } from "../pieces.js";

interface AppState { configured: boolean; shown: Record<string, string>; created_at: string | null; modified_at: string | null }
export interface OutsideAppSettings {
  google: AppState; microsoft: AppState; telegram: AppState; whatsapp: AppState;
  redirects: { google: string; javascript_origin: string; microsoft: string };
}

interface Field { key: string; label: string; secret?: boolean; note?: string; example?: string }
interface App { name: "google" | "microsoft" | "telegram" | "whatsapp"; title: string; purpose: string; fields: Field[] }

export const APPS: App[] = [
  {
    name: "google", title: "Google", purpose: "Google Drive for workspaces, and Google Calendar for people.",
    fields: [
      { key: "client_id", label: "OAuth client ID" },
      { key: "client_secret", label: "OAuth client secret", secret: true },
      { key: "api_key", label: "Browser API key, for the file picker", secret: true, note: "Limited to the Picker API and to the app address." },
      { key: "app_id", label: "Cloud workspace number" },
    ],
  },
  {
    name: "microsoft", title: "Microsoft", purpose: "OneDrive and SharePoint for workspaces, and Outlook Calendar for people.",
    fields: [{ key: "client_id", label: "Application (client) ID" }, { key: "client_secret", label: "Client secret value", secret: true }],
  },
  {
    name: "telegram", title: "Telegram", purpose: "Alerts in Telegram, through Vorpin's bot. Saving points the bot's messages at Vorpin.",
    fields: [{ key: "token", label: "Bot token from BotFather", secret: true }],
  },
  {
    name: "whatsapp", title: "WhatsApp", purpose: "Alerts in WhatsApp, from Vorpin's business number. Each message costs a little, charged by Meta.",
    fields: [
      { key: "phone_number_id", label: "Phone number ID" },
      { key: "token", label: "Access token (system user)", secret: true },
      { key: "alert_template", label: "Alert template name", example: "vorpin_alert", note: "Utility. Body with three values: title, text, link." },
      { key: "code_template", label: "Code template name", example: "vorpin_code", note: "Authentication, with a copy-code button." },
      { key: "language", label: "Template language code", example: "en" },
    ],
  },
];

/**
 * What a save sends: only the edited fields, as typed. An edited secret left
 * empty is not sent, so the saved one stays; clearing a secret is its own
 * choice and goes as null.
 */
export function appChanges(fields: Field[], edited: Record<string, string>, cleared: ReadonlySet<string>): Record<string, string | null> {
  const out: Record<string, string | null> = {};
  for (const f of fields) {
    if (f.secret && cleared.has(f.key)) out[f.key] = null;
    else if (f.key in edited && !(f.secret && edited[f.key]!.trim() === "")) out[f.key] = edited[f.key]!;
  }
  return out;
}

export function AppsTab() {
  const data = useApiData(() => staffApi.get<OutsideAppSettings>("/apps"), []);
  const s = data.data;
  return (
    <section className="staff-section grid min-w-0">
      <p>Each of these switches on a connector or a kind of alert for everyone. Paste the details from each provider. Secrets are kept locked and are never shown again; leave a field empty to keep what was saved. The steps for each are in docs/SETUP.md.</p>
      <LoadError error={data.error} />
      {!s ? (data.error ? null : <Spinner label="Loading" />) : APPS.map((app) => <AppCard key={app.name} app={app} state={s[app.name]} redirects={s.redirects} onSaved={data.reload} />)}
    </section>
  );
}

function AppCard({ app, state, redirects, onSaved }: { app: App; state: AppState; redirects: OutsideAppSettings["redirects"]; onSaved(): void }) {
  const [edited, setEdited] = useState<Record<string, string>>({});
  const [cleared, setCleared] = useState<Set<string>>(new Set());
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const toast = useToast();
  const base = useId();
  const changes = appChanges(app.fields, edited, cleared);
  const ready = Object.values(changes).some((v) => v === null || v.trim() !== "");
  const save = async () => {
    setBusy(true);
    setError(null);
    try {
      await staffApi.put("/apps/" + app.name, changes);
      setEdited({});
      setCleared(new Set());
      onSaved();
      toast(app.title + " is saved.");
    } catch (e) {
      setError(changeError(e, "That did not save."));
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="panel settings-card staff-app" aria-label={app.title}>
      <h2 className="panel-title">
        {app.title} <StatusBadge tone={state.configured ? "ok" : "grey"}>{state.configured ? "Switched on" : "Not set up"}</StatusBadge>
      </h2>
      <p className="quiet-note">{app.purpose}</p>
      <p className="staff-quiet quiet text-13">{state.created_at ? "Set up " + date(state.created_at) + ", changed " + date(state.modified_at) : "Never saved"}</p>
      {app.name === "google" ? (
        <dl className="staff-facts grid flush text-13">
          <dt className="quiet">Authorised redirect address</dt><dd className="flush break-anywhere"><code>{redirects.google}</code></dd>
          <dt className="quiet">Authorised JavaScript origin</dt><dd className="flush break-anywhere"><code>{redirects.javascript_origin}</code></dd>
        </dl>
      ) : app.name === "microsoft" ? (
        <dl className="staff-facts grid flush text-13"><dt className="quiet">Redirect address (Web)</dt><dd className="flush break-anywhere"><code>{redirects.microsoft}</code></dd></dl>
      ) : null}
      {app.fields.map((f) => {
        const saved = state.shown[f.key];
        const isCleared = cleared.has(f.key);
        const placeholder = isCleared ? "Cleared when you save" : saved ?? f.example ?? "";
        return (
          <div className="field" key={f.key}>
            <label className="field-label" htmlFor={base + f.key}>{f.label}</label>
            <div className="staff-field-row row gap-2">
              <input
                id={base + f.key}
                className="field-input"
                type={f.secret ? "password" : "text"}
                autoComplete="off"
                {...(f.secret ? { "data-feedback-redact": "" } : {})}
                placeholder={placeholder}
                value={edited[f.key] ?? ""}
                disabled={isCleared}
                onChange={(e) => setEdited((old) => ({ ...old, [f.key]: e.target.value }))}
              />
              {f.secret && saved ? (
                <Button size="sm" variant="ghost" aria-pressed={isCleared} aria-label={(isCleared ? "Keep " : "Clear ") + f.label}
                  onClick={() => setCleared((old) => {
                    const next = new Set(old);
                    if (next.has(f.key)) next.delete(f.key); else next.add(f.key);
                    return next;
                  })}>
                  {isCleared ? "Keep" : "Clear"}
                </Button>
              ) : null}
            </div>
            {f.note ? <p className="staff-quiet quiet text-13">{f.note}</p> : null}
          </div>
        );
      })}
      {error ? <p className="staff-error text-vor text-13" role="alert">{error}</p> : null}
      <Button disabled={!ready} loading={busy} onClick={() => void save()}>Save</Button>
    </section>
  );
}
