// Saved views of one identity (person, workspace, short id, scope): listed once
// per identity, chosen by replacing the query, saved one at a time.
import { useEffect, useRef, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { apiDelete, apiPatch, apiPost, apiRequest } from "../../app/api/request.js";
import { ApiError } from "../../app/api/errors.js";
import { Button, Dialog, TextField, useToast } from "../../app/ui/index.js";
import { canManage, canWork, type Role } from "../../workspaces/index.js";
import { currentViewText, hasViewChoices, savedViewQuery } from "./address.js";

export interface SavedView {
  id: string;
  name: string;
  params: string;
  visibility: "private" | "shared";
  created_by: string;
}

export const SHARE_REFUSED = "You can save a personal view, but your role cannot share one with the team.";

export interface SavedViewsProps {
  personId: string;
  workspaceId: string;
  projectKey: string;
  scope: string;
  /** The role in this scope: a Space grant's "manager" counts here. */
  role: Role | "manager" | null;
}

const enc = encodeURIComponent;

export function mayEditView(v: SavedView, personId: string, role: SavedViewsProps["role"]): boolean {
  return mayRemoveView(v, personId, role) && (v.visibility === "private" || canWork(role === "manager" ? "member" : role));
}

export function mayRemoveView(v: SavedView, personId: string, role: SavedViewsProps["role"]): boolean {
  return v.created_by === personId || (v.visibility !== "private" && (canManage(role === "manager" ? null : role) || role === "manager"));
}

interface Editing {
  view: SavedView | null;
}

export function SavedViews({ personId, workspaceId, projectKey, scope, role }: SavedViewsProps) {
  const identity = JSON.stringify([personId, workspaceId, projectKey, scope]);
  const [views, setViews] = useState<{ identity: string; views: SavedView[] }>({ identity, views: [] });
  const [editing, setEditing] = useState<Editing | null>(null);
  const [dialogFor, setDialogFor] = useState(identity);
  const saving = useRef<string | null>(null);
  const [busy, setBusy] = useState(false);
  const { pathname, search } = useLocation();
  const navigate = useNavigate();
  const toast = useToast();
  const current = identity;
  const latest = useRef(identity);
  latest.current = identity;
  const query = new URLSearchParams(search);
  const text = currentViewText(query, scope);
  const worker = canWork(role === "manager" ? "member" : role);
  const viewsPath = `/projects/${enc(projectKey)}/views?scope=${enc(scope || "main")}`;

  const load = () => {
    const asked = identity;
    apiRequest<{ views?: SavedView[] }>(viewsPath).then(
      (answer) => {
        if (latest.current === asked) setViews({ identity: asked, views: Array.isArray(answer?.views) ? answer.views : [] });
      },
      () => {
        if (latest.current === asked) setViews({ identity: asked, views: [] });
      },
    );
  };
  useEffect(load, [identity]);
  useEffect(() => {
    // A new identity drops the dialog and any save in progress from view.
    setEditing(null);
    setDialogFor(identity);
    saving.current = null;
    setBusy(false);
  }, [identity]);

  const shown = views.identity === current ? views.views : [];

  const save = async (name: string, visibility: "private" | "shared", replace: boolean) => {
    const trimmed = name.trim();
    if (!trimmed || saving.current !== null || !editing) return;
    if (visibility === "shared" && !worker && !editing.view) return toast(SHARE_REFUSED);
    const asked = identity;
    saving.current = asked;
    setBusy(true);
    const quoted = "\u201c" + trimmed + "\u201d";
    try {
      const old = editing.view;
      const answer = old
        ? await apiPatch<{ view: SavedView }>(`/views/${enc(old.id)}`, { name: trimmed, params: replace ? text : old.params })
        : await apiPost<{ view: SavedView }>(viewsPath, { name: trimmed, params: text, visibility });
      if (latest.current !== asked) return;
      setViews((was) => ({
        identity: asked,
        views: old ? was.views.map((v) => (v.id === old.id ? answer.view : v)) : [...was.views, answer.view],
      }));
      setEditing(null);
      toast(old ? `Updated ${quoted}.` : visibility === "shared" ? `Saved ${quoted} for the team.` : `Saved ${quoted} only for you.`);
    } catch (error) {
      if (latest.current === asked) toast(error instanceof ApiError && error.message ? error.message : "That view did not save. Try again.");
    } finally {
      if (saving.current === asked) {
        saving.current = null;
        setBusy(false);
      }
    }
  };

  const removeView = (v: SavedView) => {
    setViews((was) => ({ ...was, views: was.views.filter((x) => x.id !== v.id) }));
    apiDelete(`/views/${enc(v.id)}`).catch(() => {
      toast("That view could not be removed.");
      load();
    });
  };

  const choose = (v: SavedView) => {
    const q = savedViewQuery(v.params);
    navigate(pathname + (q.toString() ? "?" + q.toString() : ""));
  };

  const offerSave = role !== null && hasViewChoices(query);
  if (shown.length === 0 && !offerSave) return null;
  return (
    <div className="toolbar" aria-label="Saved views" role="group">
      {shown.map((v) => {
        const active = savedViewQuery(v.params).toString() === text;
        return (
          <span key={v.id} className={active ? "saved-view inline-row gap-1 bg-surface border-line rounded-pill is-active" : "saved-view inline-row gap-1 bg-surface border-line rounded-pill"}>
            <button type="button" className="plain-button ink text-14" aria-pressed={active} onClick={() => choose(v)}>
              {v.name}
            </button>
            <span className="task-quiet text-13">{v.visibility === "private" ? "Only me" : "Shared"}</span>
            {mayEditView(v, personId, role) ? (
              <button type="button" className="task-link hover-fill disabled-dim text-vor font-inherit inline-row gap-1-5 pointer bg-surface border-control rounded-md ink text-14 text-left" aria-label={"Edit the view " + v.name} onClick={() => setEditing({ view: v })}>
                Edit
              </button>
            ) : null}
            {mayRemoveView(v, personId, role) ? (
              <button type="button" className="task-link hover-fill disabled-dim text-vor font-inherit inline-row gap-1-5 pointer bg-surface border-control rounded-md ink text-14 text-left" aria-label={"Remove the view " + v.name} onClick={() => removeView(v)}>
                ×
              </button>
            ) : null}
          </span>
        );
      })}
      {offerSave ? (
        <button type="button" className="task-link hover-fill disabled-dim text-vor font-inherit inline-row gap-1-5 pointer bg-surface border-control rounded-md ink text-14 text-left" onClick={() => setEditing({ view: null })}>
          Save this view
        </button>
      ) : null}
      {editing && dialogFor === identity ? (
        <SaveViewDialog key={editing.view?.id ?? "new"} editing={editing.view} worker={worker} busy={busy} onSave={save} onClose={() => setEditing(null)} />
      ) : null}
    </div>
  );
}

function SaveViewDialog({
  editing, worker, busy, onSave, onClose,
}: {
  editing: SavedView | null;
  worker: boolean;
  busy: boolean;
  onSave(name: string, visibility: "private" | "shared", replace: boolean): void;
  onClose(): void;
}) {
  const [name, setName] = useState(editing?.name ?? "");
  const [visibility, setVisibility] = useState<"private" | "shared">(editing?.visibility ?? "private");
  const [replace, setReplace] = useState(false);
  return (
    <Dialog
      title={editing ? "Edit task view" : "Save task view"}
      onClose={onClose}
      compact
      actions={
        <>
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button loading={busy} onClick={() => onSave(name, visibility, replace)}>
            Save
          </Button>
        </>
      }
    >
      <TextField label="Name" value={name} maxLength={40} placeholder="My late work" onChange={(e) => setName(e.target.value)} />
      <fieldset className="task-fieldset flex gap-4 unpadded">
        <legend className="quiet text-13">Who can use it</legend>
        <label>
          <input type="radio" name="view-visibility" checked={visibility === "private"} disabled={editing !== null} onChange={() => setVisibility("private")} />
          Only me
        </label>
        <label>
          <input
            type="radio"
            name="view-visibility"
            checked={visibility === "shared"}
            disabled={editing !== null || !worker}
            onChange={() => setVisibility("shared")}
          />
          Team
        </label>
      </fieldset>
      <p className="task-quiet text-13">
        {visibility === "private"
          ? "Only you can see and remove this saved view."
          : "People with access to this Space can use this view. Saving it grants no additional access."}
      </p>
      {editing ? (
        <label className="task-check inline-row row gap-2 text-14">
          <input type="checkbox" checked={replace} onChange={(e) => setReplace(e.target.checked)} />
          Replace saved filters with the current view
        </label>
      ) : null}
    </Dialog>
  );
}
