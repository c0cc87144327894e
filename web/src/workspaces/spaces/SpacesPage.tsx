import { useEffect, useState } from "react";
import { Link, useLocation, useNavigate } from "react-router";
import { useAuth } from "../../app/accounts/index.js";
import { apiDelete, apiPatch, apiPost, apiRequest, useApiData } from "../../app/api/index.js";
import { workspaceRef } from "../../app/chrome/index.js";
import { formatBytes } from "../../app/format/index.js";
import { useProjectList } from "../../app/workspaces/index.js";
import { Button, Dialog, TextField, useToast } from "../../app/ui/index.js";
import { useProject } from "../context.js";
import { errorText } from "../errorText.js";
import { listedWorkspace } from "../resolve.js";
import { canManage, canWork } from "../roles.js";
import { workspaceColourLabels, workspaceColours } from "../setup/rules.js";
import {
  holdingsLine, matchesFilter, matchesSearch, ownerLine, progressLine, removeText, type SpaceFilter, spaceFilters, usageLine,
} from "./rules.js";
import type { SpaceCard, SpacesList } from "./types.js";
import "../screens.css";
import "./spaces.css";

const FAILED = "That did not work. Try again.";

function SpaceDialog({ space, workspace, onClose, onSave }: { space: SpaceCard | null; workspace: string; onClose(): void; onSave(name: string, color: string): Promise<string | null> }) {
  const [name, setName] = useState(space?.name ?? "");
  const [color, setColor] = useState(space?.color ?? "mint");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const save = async () => {
    if (!name.trim()) return;
    setBusy(true);
    const problem = await onSave(name.trim(), color);
    setBusy(false);
    setError(problem);
  };
  return (
    <Dialog
      title={space ? "Edit Space" : "New Space"}
      onClose={onClose}
      actions={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button onClick={() => void save()} disabled={!name.trim()} loading={busy}>
            {space ? "Save" : "Make it"}
          </Button>
        </>
      }
    >
      <TextField label="Name" value={name} maxLength={60} placeholder="For example, Landing gear" onChange={(e) => setName(e.target.value)} />
      <div className="field" role="radiogroup" aria-label="Colour">
        <span className="field-label">Colour</span>
        <div className="flex gap-2">
          {workspaceColours.map((c) => (
            <button key={c} type="button" role="radio" aria-checked={c === color} aria-label={workspaceColourLabels[c]} className={"swatch tile-" + c} onClick={() => setColor(c)} />
          ))}
        </div>
      </div>
      {space ? null : <p className="quiet-note">{"It has its own shared channel, tasks, meetings, files and whiteboards. Everyone on " + workspace + " is on it already."}</p>}
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
    </Dialog>
  );
}

function RemoveSpaceDialog({ space, workspace, onClose, onRemove }: { space: SpaceCard; workspace: string; onClose(): void; onRemove(): Promise<string | null> }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  return (
    <Dialog alert
      title={"Remove " + space.name + "?"}
      onClose={onClose}
      actions={
        <>
          <Button variant="secondary" onClick={onClose}>
            Keep it
          </Button>
          <Button
            loading={busy}
            onClick={async () => {
              setBusy(true);
              setError(await onRemove());
              setBusy(false);
            }}
          >
            Remove it
          </Button>
        </>
      }
    >
      <p>{removeText(space, workspace)}</p>
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
    </Dialog>
  );
}

const SECTION_LINKS: [string, string][] = [
  ["chat", "Chat"],
  ["tasks", "Tasks"],
  ["meetings", "Meetings"],
  ["board", "Whiteboards"],
  ["files", "Files"],
  ["time", "Time"],
];

/** /p/:ref/spaces: the Spaces of a workspace, to find, make, change, archive and remove. */
export function SpacesPage() {
  const { view } = useProject();
  const { state } = useAuth();
  const { projects, refresh } = useProjectList();
  const location = useLocation();
  const navigate = useNavigate();
  const toast = useToast();
  const me = state.status === "signedIn" ? state.me.id : "";
  const key = encodeURIComponent(view.project.short_id);
  const ref = workspaceRef(view.project);
  const { data, error, reload } = useApiData(() => apiRequest<SpacesList>(`/projects/${key}/sub-projects`), [key, me]);
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<SpaceFilter>("all");
  const [editing, setEditing] = useState<SpaceCard | "new" | null>(null);
  const [removing, setRemoving] = useState<SpaceCard | null>(null);

  const mainAccess = view.main_access !== false;
  const manager = mainAccess && canManage(view.role);
  const listed = listedWorkspace(projects, view.project.short_id);
  const flags = {
    following: new Set((listed?.sub_projects ?? []).filter((s) => s.following).map((s) => s.id)),
    favourite: new Set((listed?.sub_projects ?? []).filter((s) => s.favourite).map((s) => s.id)),
  };

  // new=1 opens "New Space" once the answer says whether that is allowed, then leaves the address.
  const asksNew = new URLSearchParams(location.search).get("new") === "1";
  useEffect(() => {
    if (!asksNew || !data) return;
    if (data.can_create) setEditing("new");
    else toast(data.full_message || "You do not have permission to create a Space in this workspace.");
    const query = new URLSearchParams(location.search);
    query.delete("new");
    const rest = query.toString();
    navigate({ pathname: location.pathname, search: rest ? "?" + rest : "" }, { replace: true });
  }, [asksNew, data, location.pathname, location.search, navigate, toast]);

  const changed = (message: string) => {
    setEditing(null);
    setRemoving(null);
    reload();
    refresh();
    toast(message);
  };

  /** Runs a change; failures come back for the open dialog, or as a toast without one. */
  const attempt = async (call: () => Promise<unknown>, message: string, inDialog: boolean): Promise<string | null> => {
    try {
      await call();
      changed(message);
      return null;
    } catch (failure) {
      const text = errorText(failure, FAILED);
      if (!inDialog) toast(text);
      return text;
    }
  };

  if (!data) return error ? <p className="screen-error text-vor" role="alert">{error.message}</p> : null;

  const active = data.sub_projects.filter((s) => !s.archived_at);
  const archived = data.sub_projects.filter((s) => s.archived_at);
  const shown = active.filter((s) => matchesFilter(s, filter, flags) && matchesSearch(s, search));
  const upgradePlan = view.project.plan === "free" ? "basic" : "pro";

  const card = (space: SpaceCard) => {
    const total = space.tasks || 0;
    const percent = total > 0 ? Math.round((space.done_tasks / total) * 100) : 0;
    const scope = "?scope=" + encodeURIComponent(space.id);
    const mayRearrange = mainAccess && (canManage(view.role) || space.created_by === me);
    return (
      <li key={space.id} className="card space-card stack gap-2 min-w-0 pad-4">
        <div className="row gap-2">
          <span className={"scope-dot tile-" + space.color} aria-hidden />
          <Link className="color-inherit text-18 semibold break-anywhere" to={`/p/${ref}/home${scope}`}>
            {space.name}
          </Link>
        </div>
        {space.purpose ? <p className="break-anywhere">{space.purpose}</p> : null}
        <p className="quiet-note">{ownerLine(space)}</p>
        <div className="progress clip bg-subtle rounded-pill" role="progressbar" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100} aria-label={space.name + " progress"}>
          <span style={{ width: percent + "%" }} />
        </div>
        <p className="quiet-note">{progressLine(space)}</p>
        <p className="quiet-note">{holdingsLine(space)}</p>
        {space.delete_after ? <p className="quiet-note">Archived after the plan change. Its work and history are preserved.</p> : null}
        <div className="space-card-links flex wrap text-14">
          <Link to={`/p/${ref}/home${scope}`}>Open Space</Link>
          {SECTION_LINKS.map(([section, label]) => (
            <Link key={section} to={`/p/${ref}/${section}${scope}`}>
              {label}
            </Link>
          ))}
        </div>
        <div className="space-card-actions flex wrap gap-1">
          {canWork(view.role) && !space.archived_at ? (
            <Button variant="ghost" size="sm" onClick={() => setEditing(space)}>
              {"Edit " + space.name}
            </Button>
          ) : null}
          {mayRearrange ? (
            <>
              <Button
                variant="ghost"
                size="sm"
                onClick={() =>
                  void attempt(
                    () => apiPatch(`/sub-projects/${encodeURIComponent(space.id)}`, { archived: !space.archived_at }),
                    space.archived_at ? "Brought back." : "Archived. It no longer counts toward your limit.",
                    false,
                  )
                }
              >
                {space.archived_at ? "Bring back" : "Archive"}
              </Button>
              <Button variant="ghost" size="sm" onClick={() => setRemoving(space)}>
                {"Remove " + space.name}
              </Button>
            </>
          ) : null}
        </div>
      </li>
    );
  };

  return (
    <div className="page-column spaces-page">
      <header className="screen-head spaces-head">
        <div>
          <h1 className="screen-title">Spaces</h1>
          <p className="quiet-note">
            {"Self-contained Spaces inside " + view.project.name + ", with a shared brief, conversations, tasks, meetings, files and whiteboards. Access may be inherited from the workspace or restricted to invited Space members. Following controls notifications."}
          </p>
        </div>
        {data.can_create ? <Button onClick={() => setEditing("new")}>New Space</Button> : null}
      </header>
      <p>{usageLine(data.limit, active.length, mainAccess)}</p>
      {data.full_message ? (
        <div className="flex wrap gap-3 rounded-lg pad-3-4 bg-marmalade-tint text-marmalade" role="alert">
          <span>{data.full_message}</span>
          {manager ? <Link to={`/p/${ref}/upgrade?plan=${upgradePlan}`}>See plans</Link> : null}
        </div>
      ) : null}

      <div className="button-row spaces-find">
        <input
          className="field-input"
          type="search"
          aria-label="Find a Space or owner…"
          placeholder="Find a Space or owner…"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        <select className="field-input" aria-label="Filter Spaces" value={filter} onChange={(e) => setFilter(e.target.value as SpaceFilter)}>
          {spaceFilters.map((f) => (
            <option key={f.key} value={f.key}>
              {f.label}
            </option>
          ))}
        </select>
      </div>
      {shown.length === 0 ? (
        <p className="quiet-note">{active.length === 0 ? "No additional Spaces yet." : "No Spaces match this view."}</p>
      ) : (
        <ul className="bare-list space-cards grid gap-3">{shown.map(card)}</ul>
      )}
      {archived.length > 0 ? (
        <section aria-labelledby="archived-title" className="spaces-archived">
          <h2 id="archived-title">Archived</h2>
          <ul className="bare-list space-cards grid gap-3">{archived.map(card)}</ul>
        </section>
      ) : null}

      {mainAccess ? (
        <section className="panel people-card" aria-labelledby="holds-title">
          <h2 id="holds-title">What the workspace holds, all together</h2>
          <p className="quiet-note">Tasks and whiteboards in Spaces count with the workspace's own.</p>
          <ul className="bare-list holds flex wrap">
            <li>
              <strong>{data.usage.tasks + " tasks"}</strong> <span className="quiet-note">{data.usage.main_tasks + " in the workspace itself"}</span>
            </li>
            <li>
              <strong>{data.usage.boards + " whiteboards"}</strong> <span className="quiet-note">{data.usage.main_boards + " in the workspace itself"}</span>
            </li>
            <li>
              <strong>{formatBytes(data.usage.storage_bytes) + " of files"}</strong> <span className="quiet-note">no storage limit</span>
            </li>
          </ul>
        </section>
      ) : null}

      {editing ? (
        <SpaceDialog
          space={editing === "new" ? null : editing}
          workspace={view.project.name}
          onClose={() => setEditing(null)}
          onSave={(name, color) =>
            editing === "new"
              ? attempt(() => apiPost(`/projects/${key}/sub-projects`, { name, color }), "Space created.", true)
              : attempt(() => apiPatch(`/sub-projects/${encodeURIComponent(editing.id)}`, { name, color }), "Saved.", true)
          }
        />
      ) : null}
      {removing ? (
        <RemoveSpaceDialog
          space={removing}
          workspace={view.project.name}
          onClose={() => setRemoving(null)}
          onRemove={() => attempt(() => apiDelete(`/sub-projects/${encodeURIComponent(removing.id)}`), "Space removed.", true)}
        />
      ) : null}
    </div>
  );
}
