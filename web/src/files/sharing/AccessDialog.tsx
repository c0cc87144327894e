// Who may open a file or folder: inherited from where it lives, or restricted to
// selected people. Saves carry the settings' revision, so two managers never
// overwrite each other's change unseen.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { apiPost, apiPut, apiRequest, ApiError } from "../../app/api/index.js";
import { Button, useToast } from "../../app/ui/index.js";
import type { ItemKind } from "./paths.js";

export const ACCESS_CHANGED_EVENT = "vorpin:file-access-changed";
export const accessChanged = () => window.dispatchEvent(new Event(ACCESS_CHANGED_EVENT));

export type Level = "view" | "edit";

export interface ItemAccess {
  level: Level | null;
  restricted: boolean;
  inherited_restriction: boolean;
  can_manage: boolean;
  can_recover: boolean;
  revision: number;
  creator_id: string;
  grants: { user_id: string; level: Level }[];
  people: { id: string; name: string; max_level: Level }[];
}

const RECOVERY_NOTE = "Workspace owners, co-owners, admins and managers of this Space can recover access using the item link. Recovery needs a reason and is recorded.";

const itemPath = (kind: ItemKind, id: string) => `/item-permissions/${kind}/${encodeURIComponent(id)}`;

function sameGrants(a: ItemAccess["grants"], b: ItemAccess["grants"]): boolean {
  const key = (g: ItemAccess["grants"]) => g.map((x) => `${x.user_id}:${x.level}`).sort().join(",");
  return key(a) === key(b);
}

export interface AccessDialogProps {
  kind: ItemKind;
  id: string;
  /** Told after a save: whether the person still has access. */
  onSaved?(kept: boolean): void;
}

export function AccessDialog({ kind, id, onSaved }: AccessDialogProps) {
  const toast = useToast();
  const [access, setAccess] = useState<ItemAccess | null>(null);
  const [failed, setFailed] = useState(false);
  const [restricted, setRestricted] = useState(false);
  const [grants, setGrants] = useState<ItemAccess["grants"]>([]);
  const [adding, setAdding] = useState("");
  const [addLevel, setAddLevel] = useState<Level>("view");
  const [problem, setProblem] = useState<string | null>(null);
  const [locked, setLocked] = useState(false);
  const [saving, setSaving] = useState(false);
  const loads = useRef(0);

  const take = (a: ItemAccess) => {
    setAccess(a);
    setRestricted(a.restricted);
    setGrants(a.grants.filter((g) => g.user_id !== a.creator_id));
  };
  const load = useCallback(() => {
    const n = ++loads.current;
    setFailed(false);
    setProblem(null);
    setLocked(false);
    apiRequest<ItemAccess>(itemPath(kind, id), { cache: "no-store" }).then(
      (a) => n === loads.current && take(a),
      () => n === loads.current && setFailed(true),
    );
  }, [kind, id]);
  useEffect(load, [load]);

  const people = useMemo(() => new Map((access?.people ?? []).map((p) => [p.id, p])), [access]);
  if (failed) {
    return (
      <section className="access stack gap-3" aria-label="Item access">
        <p role="alert">Access details are unavailable.</p>
        <Button variant="secondary" onClick={load}>Reload access settings</Button>
      </section>
    );
  }
  if (!access) return <section className="access stack gap-3" aria-label="Item access"><p>Checking access…</p></section>;
  if (access.level === null && !access.can_recover) {
    return <section className="access stack gap-3" aria-label="Item access"><p>This item is no longer available to you.</p></section>;
  }

  const changed = restricted !== access.restricted || (restricted && !sameGrants(grants, access.grants.filter((g) => g.user_id !== access.creator_id)));
  const creator = people.get(access.creator_id);
  const addable = access.people.filter((p) => p.id !== access.creator_id && !grants.some((g) => g.user_id === p.id));

  const save = async () => {
    setSaving(true);
    setProblem(null);
    try {
      const next = await apiPut<ItemAccess>(itemPath(kind, id), { revision: access.revision, restricted, grants: restricted ? grants : [] });
      take(next);
      accessChanged();
      if (next.level === null) toast("Access settings saved. This item is no longer available to you.");
      onSaved?.(next.level !== null);
    } catch (e) {
      if (e instanceof ApiError && e.status === 409) {
        setProblem("Access changed while you were editing. Reload the current settings before making another change.");
        setLocked(true);
      } else if (e instanceof ApiError && (e.status === 403 || e.status === 404)) {
        setProblem("You can no longer manage access here.");
        accessChanged();
      } else {
        setProblem(e instanceof ApiError && e.message ? e.message : "Your changes could not be saved. Try again.");
      }
    } finally {
      setSaving(false);
    }
  };

  return (
    <section className="access stack gap-3" aria-label="Item access">
      {access.level ? (
        <p>
          Your access is {access.level === "edit" ? "Edit" : "View"}. {access.inherited_restriction ? "A parent folder limits access here." : ""}
        </p>
      ) : null}
      {access.can_manage ? (
        <fieldset className="access-choice fieldset" disabled={locked}>
          <legend>Who can access this {kind}?</legend>
          <label>
            <input type="radio" name={`access-${id}`} checked={!restricted} onChange={() => setRestricted(false)} /> Inherit access from the containing folder or Space
          </label>
          <label>
            <input type="radio" name={`access-${id}`} checked={restricted} onChange={() => setRestricted(true)} /> Restrict to selected people
          </label>
          {restricted ? (
            <div className="access-people">
              <p className="files-quiet quiet text-13">
                View allows opening and downloading. Edit also allows supported changes. A person’s existing role and parent folders limit what they can do.{" "}
                {kind === "folder" ? "This applies to current contents and future additions." : ""}
              </p>
              <p className="files-quiet quiet text-13">{creator?.name ?? "The creator"} retains creator access while eligible to edit here.</p>
              <ul className="bare-list stack gap-2">
                {grants.map((g) => {
                  const who = people.get(g.user_id);
                  return (
                    <li key={g.user_id}>
                      <span>{who?.name ?? "Former member"}</span>
                      <select aria-label={`Permission for ${who?.name ?? "Former member"}`} value={g.level}
                        onChange={(e) => setGrants((list) => list.map((x) => (x.user_id === g.user_id ? { ...x, level: e.target.value as Level } : x)))}>
                        <option value="view">View</option>
                        {who?.max_level === "edit" ? <option value="edit">Edit</option> : null}
                      </select>
                      <button type="button" className="text-button files-link-button inline-row gap-1" onClick={() => setGrants((list) => list.filter((x) => x.user_id !== g.user_id))}>Remove</button>
                    </li>
                  );
                })}
              </ul>
              {addable.length > 0 ? (
                <div className="access-add">
                  <label className="stack gap-half text-13">
                    Add a person
                    <select value={adding} onChange={(e) => setAdding(e.target.value)}>
                      <option value="">Choose someone</option>
                      {addable.map((p) => <option key={p.id} value={p.id}>{p.name}</option>)}
                    </select>
                  </label>
                  <label className="stack gap-half text-13">
                    Permission
                    <select value={addLevel} onChange={(e) => setAddLevel(e.target.value as Level)}>
                      <option value="view">View</option>
                      {people.get(adding)?.max_level === "edit" ? <option value="edit">Edit</option> : null}
                    </select>
                  </label>
                  <Button variant="secondary" size="sm" disabled={!adding} onClick={() => {
                    setGrants((list) => [...list, { user_id: adding, level: people.get(adding)?.max_level === "edit" ? addLevel : "view" }]);
                    setAdding("");
                    setAddLevel("view");
                  }}>Add</Button>
                </div>
              ) : null}
            </div>
          ) : null}
          {restricted && !access.restricted ? (
            <p className="rounded-sm pad-2-3 bg-marmalade-tint text-13">Saving this restriction disables direct public links and hides the item from public folder links. Earlier storage links may work for up to six hours. Downloaded copies cannot be recalled.</p>
          ) : null}
          {!restricted && access.restricted ? (
            <p className="rounded-sm pad-2-3 bg-marmalade-tint text-13">Saving will remove the selected-person restrictions and restore inherited access. Earlier revoked links stay revoked.</p>
          ) : null}
          <p className="files-quiet quiet text-13">{RECOVERY_NOTE}</p>
          <Button onClick={() => void save()} disabled={!changed || saving || locked} loading={saving}>Save access</Button>
        </fieldset>
      ) : (
        <>
          <p>{access.restricted || access.inherited_restriction ? "This item is restricted to selected people." : "This item inherits access."} Only a permission manager can make changes.</p>
          {access.can_recover ? <AccessRecovery kind={kind} id={id} onRecovered={load} /> : null}
        </>
      )}
      {problem ? (
        <p role="alert" className="files-problem text-vor text-13">
          {problem} {locked ? <button type="button" className="text-button files-link-button inline-row gap-1" onClick={load}>Reload access settings</button> : null}
        </p>
      ) : null}
    </section>
  );
}

export function AccessRecovery({ kind, id, onRecovered }: { kind: ItemKind; id: string; onRecovered(): void }) {
  const [reason, setReason] = useState("");
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const confirm = async () => {
    setBusy(true);
    setProblem(null);
    try {
      await apiPost(`${itemPath(kind, id)}/recover`, { reason: reason.trim() });
      accessChanged();
      onRecovered();
    } catch {
      setProblem("Access could not be recovered. Check the link and your management permissions.");
    } finally {
      setBusy(false);
    }
  };
  return (
    <details className="access-recovery stack gap-2">
      <summary className="pointer semibold">Recover access as a manager</summary>
      <p className="files-quiet quiet text-13">{RECOVERY_NOTE} A successful recovery gives you Edit and permission management on this item. Other people’s grants stay in place.</p>
      <label className="field files-field text-14 semibold">
        Reason for recovery
        <textarea maxLength={500} value={reason} onChange={(e) => setReason(e.target.value)} required />
      </label>
      <Button onClick={() => void confirm()} disabled={reason.trim() === "" || busy} loading={busy}>Confirm recovery</Button>
      {problem ? <p role="alert" className="files-problem text-vor text-13">{problem}</p> : null}
    </details>
  );
}
