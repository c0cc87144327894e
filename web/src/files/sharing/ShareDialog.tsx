// Sharing a file or folder: a link for people who already have access, public
// links with an expiry, and the item's access settings.
import { Share2, Shield } from "lucide-react";
import { type ReactNode, useCallback, useEffect, useRef, useState } from "react";
import { apiDelete, apiPatch, apiPost, apiRequest, ApiError, tabSession } from "../../app/api/index.js";
import { sharePagePath } from "../../app/desktop/index.js";
import { formatFullDateTime } from "../../app/format/index.js";
import { safeName } from "../../app/names/index.js";
import { Button, Dialog } from "../../app/ui/index.js";
import { AccessDialog } from "./AccessDialog.js";
import { shareItemPath, sharingOrigin, type ItemKind } from "./paths.js";

export interface PublicLink {
  id: string;
  expires_at: string;
  created_at: string;
  revoked_at: string | null;
}

export interface SharedResource {
  kind: ItemKind;
  id: string;
  name: string;
  expires_at: string | null;
  root_id: string | null;
  ancestors: { id: string; name: string }[];
  children: { kind: ItemKind; id: string; name: string; bytes: number | null }[];
  next_offset: number | null;
  file: { id: string; name: string; mime: string; bytes: number } | null;
  can_share_public: boolean;
}

export const WEEK_MS = 604_800_000;
const FAILED = "That did not work. Try again.";

/** A local date-time field value. */
export function localInput(ms: number): string {
  const d = new Date(ms);
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/** A service's share address moved onto the sharing origin; item addresses are not public links. */
export function rebaseShareUrl(url: string): string {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    throw new Error("The share link could not be read.");
  }
  const path = sharePagePath(parsed.pathname, parsed.searchParams);
  if (!path || /^\/share\/(files|folders)\//.test(path)) throw new Error("The share link could not be read.");
  return sharingOrigin() + path;
}

/** Copies to the clipboard; the field shows the address either way. */
function useCopy() {
  const [shown, setShown] = useState<{ url: string; copied: boolean } | null>(null);
  const copy = useCallback(async (url: string) => {
    try {
      await navigator.clipboard.writeText(url);
      setShown({ url, copied: true });
    } catch {
      setShown({ url, copied: false });
    }
  }, []);
  return { shown, copy };
}

function CopyField({ shown }: { shown: { url: string; copied: boolean } | null }) {
  if (!shown) return null;
  return (
    <div className="field share-copy">
      <label className="field files-field text-14 semibold">
        Link to copy
        <input className="full-width border-box" readOnly value={shown.url} onFocus={(e) => e.currentTarget.select()} />
      </label>
      <span className="files-quiet quiet text-13" role="status">{shown.copied ? "Copied" : "Select the address below and copy it."}</span>
    </div>
  );
}

export function ShareDialog({ kind, id, name, initialTab, onClose }: { kind: ItemKind; id: string; name: string; initialTab: "links" | "access"; onClose(): void }) {
  const [tab, setTab] = useState(initialTab);
  const [resource, setResource] = useState<SharedResource | null>(null);
  const [links, setLinks] = useState<PublicLink[]>([]);
  const [failed, setFailed] = useState(false);
  const [who, setWho] = useState<"existing" | "public">("existing");
  const [expiry, setExpiry] = useState(() => localInput(Date.now() + WEEK_MS));
  const [notice, setNotice] = useState<{ text: string; failed: boolean } | null>(null);
  const [busy, setBusy] = useState(false);
  const [serial, setSerial] = useState(0);
  const { shown, copy } = useCopy();
  const loads = useRef(0);

  useEffect(() => {
    const n = ++loads.current;
    setFailed(false);
    (async () => {
      const r = await apiRequest<SharedResource>(`/share-resources/${kind === "file" ? "files" : "folders"}/${encodeURIComponent(id)}?offset=0`, { cache: "no-store" });
      const l = r.can_share_public
        ? (await apiRequest<{ links: PublicLink[] }>(`/share-links?kind=${kind}&resource_id=${encodeURIComponent(id)}`, { cache: "no-store" })).links
        : [];
      if (n === loads.current) {
        setResource(r);
        setLinks(l);
      }
    })().catch(() => n === loads.current && setFailed(true));
  }, [kind, id, serial]);

  const run = async (work: () => Promise<string | void>) => {
    setBusy(true);
    setNotice(null);
    try {
      const done = await work();
      if (done) setNotice({ text: done, failed: false });
    } catch (e) {
      setNotice({ text: e instanceof ApiError || e instanceof Error ? e.message || FAILED : FAILED, failed: true });
    } finally {
      setBusy(false);
    }
  };

  const create = () => run(async () => {
    const at = new Date(expiry).getTime();
    if (!Number.isFinite(at) || at <= Date.now()) throw new Error("Choose an expiry in the future.");
    const made = await apiPost<{ link: PublicLink; url: string }>("/share-links", { kind, resource_id: id, expires_at: new Date(at).toISOString() });
    setLinks((list) => [made.link, ...list]);
    await copy(rebaseShareUrl(made.url));
    return "Public link created. Anyone who gets it can view and download until it expires or is revoked.";
  });

  const copyItem = () => run(async () => copy(sharingOrigin() + shareItemPath(kind, id)));

  return (
    <Dialog title={`Share ${safeName(name)}`} onClose={onClose} actions={<Button onClick={onClose}>Done</Button>}>
      <div className="share-tabs inline-flex gap-half bg-subtle rounded-md" role="group">
        <button className="pointer rounded-sm ink" type="button" aria-pressed={tab === "links"} onClick={() => { setTab("links"); setNotice(null); }}>Share links</button>
        <button className="pointer rounded-sm ink" type="button" aria-pressed={tab === "access"} onClick={() => { setTab("access"); setNotice(null); }}>Manage access</button>
      </div>
      {tab === "access" ? (
        <AccessDialog kind={kind} id={id} key={`${tabSession().uid()}:${serial}`} onSaved={(kept) => {
          if (!kept) return onClose();
          setNotice({ text: "Access settings saved.", failed: false });
          setSerial((s) => s + 1);
        }} />
      ) : failed ? (
        <p role="alert">This file or folder could not be shared. Check your access and try again.</p>
      ) : !resource ? (
        <p>Checking access…</p>
      ) : (
        <div className="share-links stack gap-3">
          <fieldset className="fieldset">
            <legend>Who can open the link?</legend>
            <label>
              <input type="radio" name="share-who" checked={who === "existing"} onChange={() => setWho("existing")} /> People with existing access
              <span className="files-quiet quiet text-13">They sign in with an account that can already open this {kind}. Copying this link does not give anyone new access.</span>
            </label>
            {resource.can_share_public ? (
              <label>
                <input type="radio" name="share-who" checked={who === "public"} onChange={() => setWho("public")} /> Anyone with the link
                <span className="files-quiet quiet text-13">No sign-in needed. They can view and download.</span>
              </label>
            ) : null}
          </fieldset>
          {who === "existing" ? (
            <>
              <Button variant="secondary" onClick={() => void copyItem()}>Copy link</Button>
              <p className="files-quiet quiet text-13">This link keeps working after a rename or move. Access is checked whenever it is opened.</p>
            </>
          ) : (
            <>
              {kind === "folder" ? (
                <p className="files-quiet quiet text-13">Anyone with this link can view and download this folder's eligible contents, including files and subfolders added later, until the link expires or is revoked.</p>
              ) : null}
              <label className="field files-field text-14 semibold">
                New link expires
                <input type="datetime-local" value={expiry} min={localInput(Date.now())} onChange={(e) => setExpiry(e.target.value)} />
                <span className="files-quiet quiet text-13">Shown in your local time zone. The default is seven days.</span>
              </label>
              <Button onClick={() => void create()} disabled={busy}>Create public link</Button>
              <ul className="stack-list share-link-list">
                {links.map((l) => (
                  <PublicLinkRow key={l.id} link={l} busy={busy} run={run} copy={copy}
                    onChange={(next) => setLinks((list) => (next === null ? list.filter((x) => x.id !== l.id) : list.map((x) => (x.id === l.id ? next : x))))} />
                ))}
              </ul>
              <p className="files-quiet quiet text-13">Replacing a link stops the old address immediately.</p>
            </>
          )}
          <CopyField shown={shown} />
        </div>
      )}
      {notice ? <p role={notice.failed ? "alert" : "status"} className={notice.failed ? "files-problem text-vor text-13" : "share-notice text-ok text-14"}>{notice.text}</p> : null}
    </Dialog>
  );
}

function PublicLinkRow({ link, busy, run, copy, onChange }: {
  link: PublicLink; busy: boolean; run(work: () => Promise<string | void>): Promise<void>; copy(url: string): Promise<void>; onChange(next: PublicLink | null): void;
}) {
  const [editing, setEditing] = useState(false);
  const [expiry, setExpiry] = useState(() => localInput(Date.parse(link.expires_at)));
  const expired = Date.parse(link.expires_at) <= Date.now();
  const path = `/share-links/${encodeURIComponent(link.id)}`;
  return (
    <li className="share-link stack gap-1 border-line rounded-md pad-2-3">
      <span>{link.revoked_at ? "Revoked" : expired ? "Expired" : `Expires ${formatFullDateTime(link.expires_at)}`}</span>
      <span className="files-quiet quiet text-13">Created {formatFullDateTime(link.created_at)}</span>
      {link.revoked_at ? null : expired ? (
        <span className="files-quiet quiet text-13">Create a new link to share again.</span>
      ) : (
        <span className="toolbar share-link-actions">
          {editing ? (
            <>
              <input type="datetime-local" aria-label="New expiry" value={expiry} min={localInput(Date.now())} onChange={(e) => setExpiry(e.target.value)} />
              <Button size="sm" disabled={busy} onClick={() => void run(async () => {
                const at = new Date(expiry).getTime();
                if (!Number.isFinite(at) || at <= Date.now()) throw new Error("Choose an expiry in the future.");
                const answer = await apiPatch<{ link: PublicLink }>(path, { expires_at: new Date(at).toISOString() });
                onChange(answer.link);
                setEditing(false);
                return "Expiry updated.";
              })}>Save expiry</Button>
            </>
          ) : (
            <Button size="sm" variant="ghost" onClick={() => setEditing(true)}>Change expiry</Button>
          )}
          <Button size="sm" variant="ghost" disabled={busy} onClick={() => void run(async () => copy(rebaseShareUrl((await apiPost<{ url: string }>(`${path}/copy`, {})).url)))}>Copy</Button>
          <Button size="sm" variant="ghost" disabled={busy} onClick={() => void run(async () => {
            const answer = await apiPost<{ url: string }>(`${path}/rotate`, {});
            await copy(rebaseShareUrl(answer.url));
            return "Link replaced. The previous address no longer works.";
          })}>Replace link</Button>
          <Button size="sm" variant="ghost" disabled={busy} onClick={() => void run(async () => {
            await apiDelete(path);
            onChange({ ...link, revoked_at: new Date().toISOString() });
            return "The public link is revoked. It can no longer be used.";
          })}>Revoke</Button>
        </span>
      )}
    </li>
  );
}

export interface ShareButtonProps {
  kind: ItemKind;
  id: string;
  name: string;
  initialTab?: "links" | "access";
  label?: string;
  /**
   * Inside a menu: the menu closes and opens the dialog itself (`useShareDialog`), so no menu is
   * left open under the dialog.
   */
  onChoose?(tab: "links" | "access"): void;
}

/** A share dialog that lives outside whatever menu asked for it. */
export function useShareDialog(kind: ItemKind, id: string, name: string): { open(tab: "links" | "access"): void; dialog: ReactNode } {
  const [tab, setTab] = useState<"links" | "access" | null>(null);
  const dialog = tab ? <ShareDialog key={`${tabSession().uid()}:${kind}:${id}:${tab}`} kind={kind} id={id} name={name} initialTab={tab} onClose={() => setTab(null)} /> : null;
  return { open: setTab, dialog };
}

export function ShareButton({ kind, id, name, initialTab = "links", label, onChoose }: ShareButtonProps) {
  const own = useShareDialog(kind, id, name);
  const access = initialTab === "access";
  return (
    <>
      <button type="button" className="files-icon-button hover-fill hover-ink plain-button inline-row justify-center gap-1 rounded-sm quiet text-13" aria-label={access ? `Manage access to ${safeName(name)}` : `Share ${safeName(name)}`}
        title={access ? "Manage access" : "Share link"} onClick={(e) => { e.stopPropagation(); (onChoose ?? own.open)(initialTab); }}>
        {access ? <Shield size={16} aria-hidden /> : <Share2 size={16} aria-hidden />}
        {label ? <span>{label}</span> : null}
      </button>
      {own.dialog}
    </>
  );
}
