import { FolderGit2, FolderOpen, GitBranch, HardDrive, MessageSquare, PenTool, type LucideIcon } from "lucide-react";
import { type ReactNode, useState } from "react";
import { Link } from "react-router";
import { useAuth } from "../../app/accounts/index.js";
import { apiDelete, apiPatch, apiPost, apiRequest, useApiData } from "../../app/api/index.js";
import { workspaceRef } from "../../app/chrome/index.js";
import { Button, Dialog, Spinner, Switch, TextField, useToast } from "../../app/ui/index.js";
import { useProject } from "../context.js";
import { errorText } from "../errorText.js";
import { canManage } from "../roles.js";
import { FolderChooser } from "./FolderChooser.js";
import { SecretField } from "./SecretField.js";
import { openProviderPage, startBody, useFreshness } from "./live.js";
import { outsideAddressProblem } from "./rules.js";
import { useConnectorPieces } from "./slots.js";
import { type Connector, type ConnectorKind, connectorLabels, type ConnectorsAnswer, updateEvents } from "./types.js";

const TRY_AGAIN = "That did not work. Try again.";
const PUBLIC_GITLAB = "gitlab.com";

interface CardContext {
  project: string;
  projectRef: string;
  manager: boolean;
  me: string;
  answer: ConnectorsAnswer;
  available: { google: boolean; microsoft: boolean };
  reload(): void;
}

/** The bold label of a writes switch, ". ", and its help. */
function WritesSwitch({ c, label, help, reload }: { c: Connector; label: string; help: string; reload(): void }) {
  const toast = useToast();
  const [busy, setBusy] = useState(false);
  return (
    <div className="connector-writes flex items-start gap-3">
      <Switch
        label={label}
        checked={c.allow_writes}
        disabled={busy}
        onChange={(next) => {
          setBusy(true);
          apiPatch(`/connectors/${encodeURIComponent(c.id)}`, { allow_writes: next })
            .catch((e: unknown) => toast(errorText(e, "That did not save.")))
            .finally(() => {
              setBusy(false);
              reload();
            });
        }}
      />
      <p className="flush text-14">
        <strong>{label}</strong>
        {". " + help}
      </p>
    </div>
  );
}

function DisconnectDialog({ c, label, drive, onClose, reload }: { c: Connector; label: string; drive: boolean; onClose(): void; reload(): void }) {
  const toast = useToast();
  const [busy, setBusy] = useState(false);
  return (
    <Dialog alert
      title={"Disconnect " + label + "?"}
      onClose={onClose}
      compact
      actions={
        <>
          <Button variant="secondary" onClick={onClose}>
            Keep it
          </Button>
          <Button
            loading={busy}
            onClick={() => {
              setBusy(true);
              apiDelete(`/connectors/${encodeURIComponent(c.id)}`).then(
                () => {
                  toast(label + " is disconnected.");
                  onClose();
                  reload();
                },
                (e: unknown) => {
                  toast(errorText(e, TRY_AGAIN));
                  setBusy(false);
                },
              );
            }}
          >
            Disconnect
          </Button>
        </>
      }
    >
      <p>{"Agents lose it at once, and its sign-in or token is deleted." + (drive ? " It disappears from Files. Nothing is deleted from the drive itself." : "")}</p>
    </Dialog>
  );
}

/** Every card: icon, label, status line, and for managers the on switch and "Disconnect". */
function Card({ kind, icon: Icon, status, c, ctx, children, label = connectorLabels[kind] }: {
  kind: ConnectorKind; icon: LucideIcon; status: string; c: Connector | undefined; ctx: CardContext; children?: ReactNode; label?: string;
}) {
  const toast = useToast();
  const [disconnecting, setDisconnecting] = useState(false);
  const [busy, setBusy] = useState(false);
  const drive = kind === "google_drive" || kind === "microsoft_files";
  return (
    <article className="panel connector-card" aria-label={label}>
      <div className="connector-head flex items-start gap-3">
        <span className="connector-icon centered no-shrink bg-subtle rounded-md" aria-hidden="true">
          <Icon size={20} />
        </span>
        <div className="member-text stack gap-half min-w-0">
          <h3 className="flush text-15">{label}</h3>
          <p className="quiet-note break-anywhere">{status}</p>
        </div>
        {c && ctx.manager ? (
          <div className="button-row member-actions">
            <Switch
              label={label + " is on"}
              checked={c.enabled}
              disabled={busy}
              onChange={(next) => {
                setBusy(true);
                apiPatch(`/connectors/${encodeURIComponent(c.id)}`, { enabled: next })
                  .catch((e: unknown) => toast(errorText(e, "That did not save. Try again.")))
                  .finally(() => {
                    setBusy(false);
                    ctx.reload();
                  });
              }}
            />
            <Button variant="ghost" size="sm" onClick={() => setDisconnecting(true)}>
              {"Disconnect " + label}
            </Button>
          </div>
        ) : null}
      </div>
      {c?.last_error ? <p className="form-error break-anywhere">{"The last call failed: " + c.last_error}</p> : null}
      {!c && !ctx.manager ? <p className="quiet-note">The owner or a co-owner can connect this.</p> : null}
      {children}
      {disconnecting && c ? <DisconnectDialog c={c} label={label} drive={drive} onClose={() => setDisconnecting(false)} reload={ctx.reload} /> : null}
    </article>
  );
}

function useStarter() {
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const start = async (path: string, body: Record<string, unknown>) => {
    setBusy(true);
    setFailure(null);
    try {
      openProviderPage((await apiPost<{ url: string }>(path, startBody(body))).url);
    } catch (e) {
      setFailure(errorText(e, TRY_AGAIN));
    } finally {
      setBusy(false);
    }
  };
  return { busy, failure, start };
}

function TokenForm({ kind, ctx, help, placeholder, writesText, extra }: {
  kind: "github" | "gitlab" | "figma"; ctx: CardContext; help: string; placeholder: string; writesText: string; extra?: boolean;
}) {
  const toast = useToast();
  const label = connectorLabels[kind];
  const [token, setToken] = useState("");
  const [base, setBase] = useState("");
  const [writes, setWrites] = useState(false);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const send = async () => {
    if (extra && base.trim()) {
      const problem = outsideAddressProblem(base);
      if (problem) return setFailure(problem);
    }
    setBusy(true);
    setFailure(null);
    try {
      const answer = await apiPost<{ connector: { account: string | null } }>(`/projects/${ctx.project}/connectors/${kind}`, {
        token, allow_writes: writes, ...(extra && base.trim() ? { base_url: base.trim() } : {}),
      });
      setToken("");
      const account = answer.connector?.account;
      toast(kind === "github" ? "Connected to GitHub as " + (account ?? "") + "." : label + " is connected" + (account ? " as " + account : "") + ".");
      ctx.reload();
    } catch (e) {
      setFailure(errorText(e, TRY_AGAIN));
    } finally {
      setBusy(false);
    }
  };
  return (
    <form
      className="extensions-form stack gap-3 min-w-0"
      onSubmit={(e) => {
        e.preventDefault();
        if (token.length >= 10 && !busy) void send();
      }}
    >
      <p className="quiet-note">{help}</p>
      <SecretField label={label + " token"} placeholder={placeholder} value={token} onChange={setToken} />
      {extra ? <TextField label="Your own GitLab's address" placeholder={"Your own GitLab's address, if not " + PUBLIC_GITLAB} type="url" value={base} onChange={(e) => setBase(e.target.value)} /> : null}
      <label className="row gap-2 text-14">
        <input type="checkbox" checked={writes} onChange={(e) => setWrites(e.target.checked)} />
        {writesText}
      </label>
      {failure ? (
        <p className="form-error" role="alert">
          {failure}
        </p>
      ) : null}
      <div className="form-actions">
        <Button type="submit" loading={busy} disabled={token.length < 10}>
          {kind === "github" ? "Connect with a token" : "Connect " + label}
        </Button>
      </div>
    </form>
  );
}

const GITHUB_WRITES = "Agents may open issues and comment. Off, they can only read.";

function GitHubCard({ c, ctx }: { c: Connector | undefined; ctx: CardContext }) {
  const [useToken, setUseToken] = useState(!ctx.answer.github_app);
  const starter = useStarter();
  const status = !c
    ? "Search and read issues, pull requests and files. Open issues and comment, if you allow it."
    : c.installation_id
      ? "Connected to " + (c.account ?? "") + " through the Vorpin GitHub app"
      : "Connected as " + (c.account ?? "") + " · token ending " + (c.last4 ?? "");
  return (
    <Card kind="github" icon={GitBranch} status={status} c={c} ctx={ctx}>
      {c ? <WritesSwitch c={c} label="Allow writing" help={GITHUB_WRITES} reload={ctx.reload} /> : null}
      {!c && ctx.manager ? (
        ctx.answer.github_app && !useToken ? (
          <div className="extensions-form stack gap-3 min-w-0">
            <div className="form-actions">
              <Button loading={starter.busy} onClick={() => void starter.start(`/projects/${ctx.project}/connectors/github/start`, {})}>
                Connect GitHub
              </Button>
              <Button variant="ghost" onClick={() => setUseToken(true)}>
                Use a token instead
              </Button>
            </div>
            <p className="quiet-note">GitHub asks which account and repositories to allow, then brings you back.</p>
            {starter.failure ? <p className="form-error">{starter.failure}</p> : null}
          </div>
        ) : (
          <TokenForm
            kind="github"
            ctx={ctx}
            placeholder="github_pat_…"
            writesText=" Allow agents to open issues and comment"
            help="Make a fine-grained token on GitHub under Settings, Developer settings, Personal access tokens, with read access to Contents, Issues and Pull requests for the repositories you want. It is kept locked and never shown again."
          />
        )
      ) : null}
    </Card>
  );
}

function CodeCard({ kind, c, ctx }: { kind: "gitlab" | "figma"; c: Connector | undefined; ctx: CardContext }) {
  const gitlab = kind === "gitlab";
  const status = c
    ? "Connected as " + (c.account ?? "") + (c.last4 ? " · token ending " + c.last4 : "")
    : gitlab
      ? "Search and read workspaces, issues, merge requests and files, on " + PUBLIC_GITLAB + " or your own GitLab. Open issues and comment, if you allow it."
      : "Read designs and comments, and export frames as pictures into Files.";
  return (
    <Card kind={kind} icon={gitlab ? FolderGit2 : PenTool} status={status} c={c} ctx={ctx}>
      {c ? (
        gitlab ? (
          <WritesSwitch c={c} label="Allow writing" help={GITHUB_WRITES} reload={ctx.reload} />
        ) : (
          <WritesSwitch c={c} label="Allow comments" help="Agents may comment on Figma files. Off, they can only read." reload={ctx.reload} />
        )
      ) : null}
      {!c && ctx.manager ? (
        <TokenForm
          kind={kind}
          ctx={ctx}
          extra={gitlab}
          placeholder={gitlab ? "glpat-…" : "figd_…"}
          writesText={gitlab ? " Allow agents to open issues and comment" : " Allow agents to comment"}
          help={
            gitlab
              ? "Make a personal access token in GitLab under Preferences, Access tokens, with the read_api scope (or api, to let agents open issues and comment). It is kept locked and never shown again."
              : "Make a personal access token in Figma under Settings, Security, Personal access tokens, with read access to files and comments (and write access to comments, to let agents comment). It is kept locked and never shown again."
          }
        />
      ) : null}
    </Card>
  );
}

function DriveCard({ kind, c, ctx }: { kind: "google_drive" | "microsoft_files"; c: Connector | undefined; ctx: CardContext }) {
  const toast = useToast();
  const pieces = useConnectorPieces();
  const starter = useStarter();
  const [sharing, setSharing] = useState(false);
  const [choosing, setChoosing] = useState(false);
  const google = kind === "google_drive";
  const robot = ctx.answer.drive_robot;
  const service = google ? "google" : "microsoft";
  const available = ctx.available[service];
  const status = c
    ? (c.account ? "Connected as " + c.account : "Using folders shared with Vorpin") +
      (google ? "" : " · " + (c.settings.folder?.name ?? "no folder chosen yet"))
    : google
      ? "Pick files from Google Drive to share with the workspace. Only the files you pick, never the whole Drive."
      : "Choose one folder in OneDrive or a SharePoint library. The workspace only ever sees inside it.";
  const signIn = () => void starter.start(`/oauth/${service}/start`, { what: google ? "drive" : "files", project: ctx.project });
  const ApprovalLink = pieces.MicrosoftApprovalLink;
  const FolderDialog = pieces.DriveFolderDialog;
  const shareButton =
    google && robot && ctx.manager && FolderDialog ? (
      <Button variant="secondary" size="sm" onClick={() => setSharing(true)}>
        Add a shared folder
      </Button>
    ) : null;

  return (
    <Card kind={kind} icon={google ? HardDrive : FolderOpen} status={status} c={c} ctx={ctx}>
      {c ? (
        <>
          <div className="form-actions connector-actions">
            <Link className="button button-secondary button-sm" to={`/p/${ctx.projectRef}/files?drive=${encodeURIComponent(c.id)}`}>
              Open in Files
            </Link>
            {!google && c.signed_in_by === ctx.me ? (
              <Button variant="secondary" size="sm" onClick={() => setChoosing(true)}>
                {c.settings.folder ? "Change the folder" : "Choose a folder"}
              </Button>
            ) : null}
            {shareButton}
            {google && !c.signed_in_by && ctx.manager && available ? (
              <Button variant="secondary" size="sm" loading={starter.busy} onClick={signIn}>
                Sign in to pick files too
              </Button>
            ) : null}
          </div>
          {!google && c.signed_in_by !== ctx.me && !c.settings.folder ? <p className="quiet-note">The person who connected it chooses the folder.</p> : null}
          {google ? (
            <WritesSwitch
              c={c}
              label="Allow changes"
              help="Agents may edit Google Docs and Sheets and make new Docs: in folders shared with Vorpin as an Editor, and in files picked from Google Drive. Google keeps every version. Off, they can only read."
              reload={ctx.reload}
            />
          ) : (
            <WritesSwitch c={c} label="Allow saving" help="Agents may save new text files into the folder. Off, they can only read." reload={ctx.reload} />
          )}
        </>
      ) : null}
      {!c && ctx.manager ? (
        <div className="extensions-form stack gap-3 min-w-0">
          {!available ? (
            <p className="quiet-note">
              {google && robot
                ? "Signing in to pick files is not switched on yet, but you can share a whole folder with Vorpin."
                : "Not switched on yet. Vorpin's staff need to set up the " + (google ? "Google" : "Microsoft") + " sign-in first."}
            </p>
          ) : (
            <>
              <div className="form-actions">
                <Button loading={starter.busy} onClick={signIn}>
                  {"Connect " + (google ? "Google Drive" : "OneDrive or SharePoint")}
                </Button>
              </div>
              <p className="quiet-note">
                {google
                  ? "Google asks you to allow Vorpin, then brings you back. Then pick the files to share from the Google Drive folder in Files."
                  : "Microsoft asks you to allow Vorpin, then brings you back to choose the folder."}
              </p>
              {!google && ApprovalLink ? <ApprovalLink /> : null}
            </>
          )}
          {google && robot ? (
            <>
              {shareButton}
              <p className="quiet-note">Or share a whole folder with Vorpin's address in Google Drive, with no sign-in. Vorpin then reads everything in it.</p>
            </>
          ) : null}
          {starter.failure ? <p className="form-error">{starter.failure}</p> : null}
        </div>
      ) : null}
      {sharing && robot && FolderDialog ? (
        <FolderDialog
          project={ctx.projectRef}
          robot={robot}
          onClose={() => setSharing(false)}
          onDone={() => {
            setSharing(false);
            toast("Open the Google Drive folder in Files to see it.");
            ctx.reload();
          }}
        />
      ) : null}
      {choosing && c ? <FolderChooser connector={c} onClose={() => setChoosing(false)} onChosen={() => (setChoosing(false), ctx.reload())} /> : null}
    </Card>
  );
}

const WEBHOOK_PLACEHOLDERS = { slack: "https://hooks.slack.com/services/T…/B…/…", discord: "https://discord.com/api/webhooks/…/…" };
const WEBHOOK_HELP = {
  slack: "In Slack, add an incoming webhook to the channel (from the Incoming WebHooks app, or an app of your own), and paste its address here. It is kept locked.",
  discord: "In Discord, open the channel's settings, then Integrations, Webhooks, New Webhook, and Copy Webhook URL. Paste it here. It is kept locked.",
};

function EventChecks({ events, onChange, disabled, asSwitches }: { events: string[]; onChange(next: string[]): void; disabled?: boolean; asSwitches?: boolean }) {
  const flip = (key: string, on: boolean) => onChange(updateEvents.map((e) => e.key).filter((k) => (k === key ? on : events.includes(k))));
  return (
    <fieldset className="fieldset connector-events">
      <legend className="semibold">What to post</legend>
      {updateEvents.map((e) =>
        asSwitches ? (
          <div key={e.key} className="flex items-start gap-3">
            <Switch label={e.label} checked={events.includes(e.key)} disabled={disabled} onChange={(on) => flip(e.key, on)} />
            <span>{e.label}</span>
          </div>
        ) : (
          <label key={e.key} className="row gap-2 text-14">
            <input type="checkbox" checked={events.includes(e.key)} disabled={disabled} onChange={(x) => flip(e.key, x.target.checked)} />
            {" " + e.label}
          </label>
        ),
      )}
    </fieldset>
  );
}

function ChannelCard({ kind, c, ctx }: { kind: "slack" | "discord"; c: Connector | undefined; ctx: CardContext }) {
  const toast = useToast();
  const label = connectorLabels[kind];
  const [hook, setHook] = useState("");
  const [events, setEvents] = useState<string[]>(updateEvents.map((e) => e.key));
  const [writes, setWrites] = useState(false);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const status = c ? "Posting updates to " + (c.account ?? "") : "Post the workspace's updates to a " + label + " channel: new and finished tasks, meetings and new people.";
  const send = async () => {
    setBusy(true);
    setFailure(null);
    try {
      await apiPost(`/projects/${ctx.project}/connectors/${kind}`, { token: hook, events, allow_writes: writes });
      setHook("");
      toast("Connected. Look for Vorpin's hello in your " + label + " channel.");
      ctx.reload();
    } catch (e) {
      setFailure(errorText(e, TRY_AGAIN));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Card kind={kind} icon={MessageSquare} status={status} c={c} ctx={ctx}>
      {c && ctx.manager ? (
        <>
          <EventChecks
            asSwitches
            events={c.settings.events ?? []}
            disabled={busy}
            onChange={(next) => {
              setBusy(true);
              apiPatch(`/connectors/${encodeURIComponent(c.id)}`, { events: next })
                .catch((e: unknown) => toast(errorText(e, "That did not save. Try again.")))
                .finally(() => {
                  setBusy(false);
                  ctx.reload();
                });
            }}
          />
          <WritesSwitch c={c} label="Let agents post" help="Agents may post a message to the channel when someone asks them to." reload={ctx.reload} />
        </>
      ) : null}
      {!c && ctx.manager ? (
        <form
          className="extensions-form stack gap-3 min-w-0"
          onSubmit={(e) => {
            e.preventDefault();
            if (hook.length >= 20 && !busy) void send();
          }}
        >
          <p className="quiet-note">{WEBHOOK_HELP[kind]}</p>
          <SecretField label={label + " webhook address"} placeholder={WEBHOOK_PLACEHOLDERS[kind]} value={hook} onChange={setHook} />
          <EventChecks events={events} onChange={setEvents} />
          <label className="row gap-2 text-14">
            <input type="checkbox" checked={writes} onChange={(e) => setWrites(e.target.checked)} />
            {" Let agents post when someone asks them to"}
          </label>
          {failure ? (
            <p className="form-error" role="alert">
              {failure}
            </p>
          ) : null}
          <div className="form-actions">
            <Button type="submit" loading={busy} disabled={hook.length < 20}>
              {"Connect " + label}
            </Button>
          </div>
        </form>
      ) : null}
    </Card>
  );
}

export function ConnectorsPanel() {
  const { view } = useProject();
  const { state } = useAuth();
  const pieces = useConnectorPieces();
  const project = encodeURIComponent(view.project.short_id);
  const { data, error, reload } = useApiData(() => apiRequest<ConnectorsAnswer>(`/projects/${project}/connectors`), [project]);
  const connections = useApiData(
    () => apiRequest<{ available?: { google?: boolean; microsoft?: boolean } }>("/me/connections").catch(() => ({ available: { google: false, microsoft: false } })),
    [],
  );
  useFreshness(() => (reload(), connections.reload()), view.project.id, ["connectors.changed"]);
  const Calendar = pieces.CalendarConnections;

  const intro = (
    <p className="flush quiet">
      Ready-made links to the services your team uses. Once connected, your agents can use them, and connected drives show up in Files. Anything an agent reads from a service is treated as information,
      never as instructions.
    </p>
  );
  if (!data) {
    return (
      <div className="stack gap-4 min-w-0">
        <h2 className="panel-title">Connectors</h2>
        {intro}
        {error ? <p className="form-error">We couldn't load the connectors.</p> : <Spinner label="Loading" />}
      </div>
    );
  }
  const ctx: CardContext = {
    project,
    projectRef: workspaceRef(view.project),
    manager: canManage(view.role) && !view.project.read_only,
    me: state.status === "signedIn" ? state.me.id : "",
    answer: data,
    available: { google: connections.data?.available?.google === true, microsoft: connections.data?.available?.microsoft === true },
    reload,
  };
  const of = (kind: ConnectorKind) => data.connectors.find((c) => c.kind === kind);

  return (
    <div className="stack gap-4 min-w-0">
      <h2 className="panel-title">Connectors</h2>
      {intro}
      <section className="stack gap-3" aria-labelledby="connectors-files">
        <h3 id="connectors-files" className="extensions-subhead text-15">
          Files and documents
        </h3>
        <DriveCard kind="google_drive" c={of("google_drive")} ctx={ctx} />
        <DriveCard kind="microsoft_files" c={of("microsoft_files")} ctx={ctx} />
      </section>
      <section className="stack gap-3" aria-labelledby="connectors-calendar">
        <h3 id="connectors-calendar" className="extensions-subhead text-15">
          Calendar
        </h3>
        <p className="quiet-note">
          <strong>Just for you.</strong>
          {
            " Everyone on the workspace connects their own calendar, here or in their account. Meetings they are invited to go into it, and Suggest a time checks when they are free. Vorpin only sees busy or free, never what the events are."
          }
        </p>
        {Calendar ? <Calendar /> : null}
      </section>
      <section className="stack gap-3" aria-labelledby="connectors-code">
        <h3 id="connectors-code" className="extensions-subhead text-15">
          Code and design
        </h3>
        <GitHubCard c={of("github")} ctx={ctx} />
        <CodeCard kind="gitlab" c={of("gitlab")} ctx={ctx} />
        <CodeCard kind="figma" c={of("figma")} ctx={ctx} />
      </section>
      <section className="stack gap-3" aria-labelledby="connectors-updates">
        <h3 id="connectors-updates" className="extensions-subhead text-15">
          Team updates
        </h3>
        <ChannelCard kind="slack" c={of("slack")} ctx={ctx} />
        <ChannelCard kind="discord" c={of("discord")} ctx={ctx} />
      </section>
    </div>
  );
}
