import { Database, Settings, Users, Wallet } from "lucide-react";
import { useState } from "react";
import { Link, Navigate, useNavigate } from "react-router";
import { apiDelete, apiPatch, apiPut, downloadFromApi } from "../../app/api/index.js";
import { workspaceRef } from "../../app/chrome/index.js";
import { SettingsCard, SettingsLayout, type SettingsTab, useTabParam } from "../../app/settings/index.js";
import { useProjectList } from "../../app/workspaces/index.js";
import { Button, Dialog, TextField, useToast } from "../../app/ui/index.js";
import { useProject } from "../context.js";
import { errorText, SOMETHING_WRONG } from "../errorText.js";
import { BillingDetailsForm, BillingSettings, CreditsPanel, CreditUsage } from "../../account/index.js";
import { canManage } from "../roles.js";
import { DescriptionWriter } from "../setup/DescriptionWriter.js";
import { MAIN_SPACE_HINT } from "../setup/NewWorkspacePage.js";
import { initialsOf, isWorkspaceColour, type WorkspaceColour } from "../setup/rules.js";
import { TileEditor } from "../setup/TileEditor.js";
import { VisibilityChooser } from "../setup/VisibilityChooser.js";
import { BackgroundPicker, DEFAULT_BACKGROUND } from "../spaces/BackgroundPicker.js";
import type { WorkspaceView } from "../types.js";
import "../screens.css";

export const settingsTabs: readonly SettingsTab[] = [
  { key: "general", label: "General", icon: Settings },
  { key: "team", label: "Team and agents", icon: Users },
  { key: "plan", label: "Plan and credits", icon: Wallet },
  { key: "data", label: "Data", icon: Database },
];

export const exportFileName = (shortId: string) => "vorpin-" + shortId + "-export.json";

function NameAndLook({ view, reload }: { view: WorkspaceView; reload(): void }) {
  const { refresh } = useProjectList();
  const toast = useToast();
  const p = view.project;
  const [name, setName] = useState(p.name);
  const [mainSpace, setMainSpace] = useState(p.main_space_name || "Main");
  const [color, setColor] = useState<WorkspaceColour>(isWorkspaceColour(p.color) ? p.color : "marmalade");
  const [initials, setInitials] = useState(p.initials ?? initialsOf(p.name));
  const [visibility, setVisibility] = useState<"private" | "public">(p.visibility);
  const [discoverable, setDiscoverable] = useState(p.discoverable === true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const save = async () => {
    setBusy(true);
    setError(null);
    try {
      await apiPatch(`/projects/${encodeURIComponent(p.short_id)}`, {
        name: name.trim(), main_space_name: mainSpace.trim(), initials, color, visibility, discoverable: visibility === "public" && discoverable,
      });
      reload();
      refresh();
      toast("Saved.");
    } catch (failure) {
      setError(errorText(failure, SOMETHING_WRONG));
    } finally {
      setBusy(false);
    }
  };

  return (
    <SettingsCard title="Name, look and who can see it">
      <div className="name-row flex gap-3">
        <TileEditor initials={initials} color={color} onColor={setColor} onInitials={setInitials} />
        <TextField label="Workspace name" className="name-field" value={name} maxLength={60} onChange={(e) => setName(e.target.value)} />
      </div>
      <div className="field">
        <TextField label="First Space name" value={mainSpace} maxLength={60} onChange={(e) => setMainSpace(e.target.value)} />
        <p className="quiet-note">{MAIN_SPACE_HINT}</p>
      </div>
      <VisibilityChooser visibility={visibility} discoverable={discoverable} onVisibility={setVisibility} onDiscoverable={setDiscoverable} />
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="form-actions is-start">
        <Button onClick={() => void save()} disabled={!name.trim() || !mainSpace.trim()} loading={busy}>
          Save changes
        </Button>
      </div>
    </SettingsCard>
  );
}

function About({ view, reload }: { view: WorkspaceView; reload(): void }) {
  const toast = useToast();
  const saved = view.description ?? view.project.description ?? "";
  const [text, setText] = useState(saved);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const save = async () => {
    setBusy(true);
    setError(null);
    try {
      await apiPut(`/projects/${encodeURIComponent(view.project.short_id)}/description`, { description: text });
      reload();
      toast("Saved.");
    } catch (failure) {
      setError(errorText(failure, "That did not save. Try again."));
    } finally {
      setBusy(false);
    }
  };
  return (
    <SettingsCard title="About this workspace" intro="What the workspace is for. Agents read it before they do anything, so they work on the right thing.">
      <DescriptionWriter id="settings-description" value={text} onChange={setText} project={view.project.short_id} name={view.project.name} />
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="form-actions is-start">
        <Button onClick={() => void save()} disabled={text.trim() === saved.trim()} loading={busy}>
          Save description
        </Button>
      </div>
    </SettingsCard>
  );
}

function Background({ view, reload }: { view: WorkspaceView; reload(): void }) {
  const toast = useToast();
  const saved = typeof view.chat_background === "string" ? view.chat_background : null;
  return (
    <SettingsCard title="Chat background" intro="Everyone on the workspace sees the one you choose.">
      <BackgroundPicker
        saved={saved}
        startFrom={saved ?? DEFAULT_BACKGROUND}
        kind="workspace"
        onApply={async (background) => {
          try {
            await apiPut(`/projects/${encodeURIComponent(view.project.short_id)}/background`, { background });
            reload();
            toast("Background updated for this workspace.");
            return null;
          } catch (failure) {
            return errorText(failure, "That background did not save. Try again.");
          }
        }}
      />
    </SettingsCard>
  );
}

function TeamLinks({ base }: { base: string }) {
  const links: [string, string, string][] = [
    ["Team and invites", "Who is on the workspace, their roles, invite links and requests to join.", "people"],
    ["Add an agent", "An AI teammate that works in chat, on tasks, on whiteboards and in files.", "agents/new"],
    ["Spaces", "Separate places inside this workspace, each with its own tasks and whiteboards.", "spaces"],
  ];
  return (
    <ul className="bare-list settings-links grid gap-3">
      {links.map(([label, text, to]) => (
        <li key={to}>
          <Link to={`${base}/${to}`} className="card settings-link rounded-lg stack gap-1 full-height border-box pad-4 color-inherit no-underline">
            <strong>{label}</strong>
            <span className="quiet-note">{text}</span>
          </Link>
        </li>
      ))}
    </ul>
  );
}

function DeleteCard({ view }: { view: WorkspaceView }) {
  const { refresh } = useProjectList();
  const navigate = useNavigate();
  const toast = useToast();
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const name = view.project.name;
  const remove = async () => {
    setBusy(true);
    setError(null);
    try {
      await apiDelete(`/projects/${encodeURIComponent(view.project.short_id)}`);
      refresh();
      toast(name + " was deleted. You can restore it for 30 days from Your workspaces.");
      // The list with "Recently deleted" is where the toast points, whatever "/" would skip to.
      navigate("/", { replace: true, state: { showList: true } });
    } catch (failure) {
      setError(errorText(failure, SOMETHING_WRONG));
      setBusy(false);
    }
  };
  return (
    <SettingsCard title="Delete this workspace" danger intro="It disappears for everyone at once. You can restore it for 30 days. After that it is erased for good.">
      <div className="form-actions is-start">
        <Button onClick={() => setAsking(true)}>Delete workspace</Button>
      </div>
      {asking ? (
        <Dialog alert
          title={"Delete " + name + "?"}
          onClose={() => setAsking(false)}
          compact
          actions={
            <>
              <Button variant="secondary" onClick={() => setAsking(false)}>
                Cancel
              </Button>
              <Button onClick={() => void remove()} loading={busy}>
                Delete
              </Button>
            </>
          }
        >
          <p>Everyone loses access now. You can restore it for 30 days from Your workspaces.</p>
          {error ? (
            <p className="form-error" role="alert">
              {error}
            </p>
          ) : null}
        </Dialog>
      ) : null}
    </SettingsCard>
  );
}

function DataTab({ view }: { view: WorkspaceView }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const download = async () => {
    setBusy(true);
    setError(null);
    try {
      await downloadFromApi(`/projects/${encodeURIComponent(view.project.short_id)}/export`, exportFileName(view.project.short_id));
    } catch (failure) {
      setError(errorText(failure, "That export could not be made. Try again."));
    } finally {
      setBusy(false);
    }
  };
  return (
    <>
      <SettingsCard
        title="Export this workspace"
        intro="A file with everything in the workspace: people, chats, files (with links that work for 6 hours), tasks, time and whiteboards. Take it with you at any time."
      >
        {error ? (
          <p className="form-error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="form-actions is-start">
          <Button variant="secondary" onClick={() => void download()} loading={busy}>
            Download the export
          </Button>
        </div>
      </SettingsCard>
      {view.role === "owner" ? <DeleteCard view={view} /> : <p className="quiet-note">Only the owner can delete the workspace or hand it over.</p>}
    </>
  );
}

/** /p/:ref/settings: everything about the workspace, for its managers. */
export function WorkspaceSettingsPage() {
  const { view, reload } = useProject();
  const [active, setTab] = useTabParam(settingsTabs);
  const base = `/p/${workspaceRef(view.project)}`;
  if (!canManage(view.role) || view.main_access === false) return <Navigate to={`${base}/people`} replace />;

  return (
    <SettingsLayout
      title="Workspace settings"
      intro={"Everything about " + view.project.name + ", in one place."}
      tabs={settingsTabs}
      active={active}
      onTab={setTab}
    >
      {active === "general" ? (
        <>
          <NameAndLook view={view} reload={reload} />
          <About view={view} reload={reload} />
          <Background view={view} reload={reload} />
        </>
      ) : active === "team" ? (
        <TeamLinks base={base} />
      ) : active === "plan" ? (
        <>
          {view.role === "owner" ? null : <p className="quiet-note">Only the owner can change the plan or payment card, or buy credits.</p>}
          <BillingSettings projectKey={view.project.short_id} onChanged={reload} />
          <CreditsPanel projectKey={view.project.short_id} />
          <CreditUsage projectKey={view.project.short_id} />
          {view.role === "owner" ? <BillingDetailsForm projectKey={view.project.short_id} /> : null}
        </>
      ) : (
        <DataTab view={view} />
      )}
    </SettingsLayout>
  );
}
