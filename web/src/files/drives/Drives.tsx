// Connected drives beside the workspace's files: tiles and entries at the top of
// Files, and a browser for one drive. Drive files are never copied; they open at
// the drive's own address.
import { ExternalLink, FolderPlus, HardDrive, Plus, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { Link } from "react-router";
import { apiDelete, apiPost, apiRequest, ApiError } from "../../app/api/index.js";
import { isDesktopShell, openExternal } from "../../app/desktop/index.js";
import { extensionOf, FileIcon, FolderIcon, type AttachmentKind } from "../../app/files/index.js";
import { formatBytes, formatFullDateTime } from "../../app/format/index.js";
import { DisplayName, safeName } from "../../app/names/index.js";
import { Button, Dialog, useToast } from "../../app/ui/index.js";
import type { ListRow } from "../list/FileList.js";
import { RowFrame } from "../list/FileList.js";
import { relativeTime } from "../relative.js";
import { pickFiles, PICKER_FAILED } from "./picker.js";

export interface DriveConnector {
  id: string;
  kind: "google_drive" | "microsoft_files";
  enabled: boolean;
  account: string | null;
  settings: { folder?: { name: string } };
}

export interface DriveItem {
  id: string;
  name: string;
  kind: "folder" | "file";
  type: string;
  size: number | null;
  added_at: string;
  modified_at: string;
  web_url: string;
  shared: boolean;
  count: number | null;
}

export interface DriveListing {
  items: DriveItem[];
  account: string | null;
  can_add: boolean;
  can_share: boolean;
  can_remove: boolean;
  robot: string | null;
  needs_folder: boolean;
}

export interface DriveEntry {
  conn: DriveConnector;
  item: DriveItem;
}

const GOOGLE_TYPES: Record<string, string> = { "Google Doc": ".docx", "Google Sheet": ".xlsx", "Google Slides": ".pptx" };

export const driveName = (c: DriveConnector) => (c.kind === "google_drive" ? "Google Drive" : c.settings.folder?.name ?? "OneDrive or SharePoint");
const providerName = (c: DriveConnector) => (c.kind === "google_drive" ? "Google Drive" : "OneDrive or SharePoint");

/** The name a drive file's icon is drawn for: Google types without an extension get their office one. */
export function iconName(item: Pick<DriveItem, "name" | "type">): string {
  const ext = extensionOf(item.name);
  if (ext.length >= 2 && ext.length <= 5) return item.name;
  return item.name + (GOOGLE_TYPES[item.type] ?? "");
}

export function iconKind(item: Pick<DriveItem, "type">): AttachmentKind {
  return item.type === "Picture" ? "photo" : item.type === "Video" ? "video" : "document";
}

function sharedFolderNote(type: string): string {
  return /read only/i.test(type) ? " · read only" : /can edit/i.test(type) ? " · Vorpin can edit" : "";
}

export function useDrives(project: string, topLevel: boolean, reload: number) {
  const [connectors, setConnectors] = useState<DriveConnector[]>([]);
  const [entries, setEntries] = useState<DriveEntry[]>([]);
  useEffect(() => {
    let gone = false;
    apiRequest<{ connectors: DriveConnector[] }>(`/projects/${encodeURIComponent(project)}/connectors`, { cache: "no-store" }).then(
      (a) => !gone && setConnectors(a.connectors.filter((c) => c.enabled && (c.kind === "google_drive" || c.kind === "microsoft_files"))),
      () => !gone && setConnectors([]),
    );
    return () => void (gone = true);
  }, [project, reload]);
  useEffect(() => {
    let gone = false;
    if (!topLevel) return setEntries([]);
    void Promise.all(connectors.map(async (conn): Promise<DriveEntry[]> => {
      if (conn.kind === "microsoft_files") {
        const name = conn.settings.folder?.name;
        const now = new Date().toISOString();
        return name ? [{ conn, item: { id: "", name, kind: "folder", type: "OneDrive or SharePoint", size: null, added_at: now, modified_at: now, web_url: "", shared: true, count: null } }] : [];
      }
      try {
        const listing = await apiRequest<DriveListing>(`/connectors/${encodeURIComponent(conn.id)}/items`, { cache: "no-store" });
        return listing.items.map((item) => ({ conn, item }));
      } catch {
        return [];
      }
    })).then((all) => !gone && setEntries(all.flat()));
    return () => void (gone = true);
  }, [connectors, topLevel, reload]);

  const openLink = (conn: DriveConnector, folder?: DriveItem) => {
    const q = new URLSearchParams(window.location.search);
    q.set("drive", conn.id);
    q.delete("folder");
    q.delete("dfolder");
    q.delete("dname");
    if (folder && folder.id) {
      q.set("dfolder", folder.id);
      q.set("dname", folder.name);
    }
    return `?${q}`;
  };

  const tiles = (searching: boolean, filtering: boolean): ReactNode => {
    if (!topLevel || filtering) return null;
    return (
      <>
        {!searching && connectors.length > 0 ? (
          <div role="group" aria-label="Connected drives" className="drive-tiles">
            {connectors.map((c) => (
              <Link key={c.id} className="tile folder-tile row relative ink no-underline drive-tile" to={openLink(c)}>
                <span className="folder-tile-open plain-button grid items-center grow min-w-0 pad-3 color-inherit text-left"><HardDrive size={32} aria-hidden />
                  <span className="truncate semibold">{driveName(c)}</span>
                  <span className="files-quiet quiet text-13">{c.account ? `Connected · ${c.account}` : "Shared folders"}</span>
                </span>
              </Link>
            ))}
          </div>
        ) : null}
        {entries.filter((d) => d.item.kind === "folder").map((d) => (
          <Link key={`${d.conn.id}:${d.item.id}`} className="tile folder-tile row relative ink no-underline" to={openLink(d.conn, d.item)}>
            <span className="folder-tile-open plain-button grid items-center grow min-w-0 pad-3 color-inherit text-left">
              <span className="drive-badge-holder relative"><FolderIcon size={36} /><HardDrive size={14} aria-hidden className="drive-badge absolute bg-surface rounded-full" /></span>
              <DisplayName className="truncate semibold" name={d.item.name} />
              <span className="files-quiet quiet text-13">{providerName(d.conn)}</span>
            </span>
          </Link>
        ))}
      </>
    );
  };

  const card = (d: DriveEntry): ReactNode => (
    <a className="tile file-card stack relative border-box clip full-height ink no-underline drive-card" href={d.item.web_url} target="_blank" rel="noopener noreferrer">
      <span className="file-card-preview font-inherit stack items-center justify-center gap-2 relative clip unpadded pointer bg-subtle ink no-underline"><FileIcon name={iconName(d.item)} kind={iconKind(d.item)} size={56} /><span className="file-card-open text-13 semibold">Open in Google </span></span>
      <span className="file-card-text stack gap-half min-w-0">
        <DisplayName className="file-card-name semibold" name={d.item.name} />
        <span className="files-quiet quiet text-13 truncate">{d.item.type}{d.item.size !== null ? ` · ${formatBytes(d.item.size)}` : ""}</span>
        <span className="files-quiet quiet text-13 truncate" title={formatFullDateTime(d.item.modified_at)}>Modified {relativeTime(d.item.modified_at)} · Google Drive</span>
      </span>
    </a>
  );

  const row = (d: DriveEntry): ListRow => ({
    key: `drive:${d.conn.id}:${d.item.id || "folder"}`,
    render: (columns) => d.item.kind === "folder" ? (
      <RowFrame columns={columns} kind="Shared folder" size="—" added={d.item.added_at} modified={d.item.modified_at}
        name={<Link className="text-button truncate file-row-title inline-row gap-2 ink text-left no-underline" to={openLink(d.conn, d.item)}><FolderIcon size={28} /> <DisplayName name={d.item.name} /><span className="files-quiet quiet text-13 truncate file-row-sub">{providerName(d.conn)}{sharedFolderNote(d.item.type)}</span></Link>} />
    ) : (
      <RowFrame columns={columns} kind={d.item.type} size={d.item.size !== null ? formatBytes(d.item.size) : "—"} added={d.item.added_at} modified={d.item.modified_at}
        name={<a className="text-button truncate file-row-title inline-row gap-2 ink text-left no-underline" href={d.item.web_url} target="_blank" rel="noopener noreferrer"><FileIcon name={iconName(d.item)} kind={iconKind(d.item)} size={28} /> <DisplayName name={d.item.name} /></a>} />
    ),
  });

  return { connectors, entries, tiles, card, row };
}

export type Drives = ReturnType<typeof useDrives>;

interface Level {
  id: string | null;
  name: string;
}

export function DriveArea({ drives, driveId, workspaceRef, onClose }: { drives: Drives; driveId: string; workspaceRef: string; onClose(): void }) {
  const conn = drives.connectors.find((c) => c.id === driveId);
  const toast = useToast();
  const start = new URLSearchParams(window.location.search);
  const [trail, setTrail] = useState<Level[]>(() => (start.get("dfolder") ? [{ id: start.get("dfolder"), name: start.get("dname") ?? "Folder" }] : []));
  const [listing, setListing] = useState<DriveListing | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [reload, setReload] = useState(0);
  const [sharing, setSharing] = useState(false);
  const [busy, setBusy] = useState(false);
  const inner = trail.length > 0 ? trail[trail.length - 1]!.id : null;
  const requests = useRef(0);

  useEffect(() => {
    if (!conn) return;
    const n = ++requests.current;
    setFailure(null);
    const q = inner ? `?folder=${encodeURIComponent(inner)}` : "";
    apiRequest<DriveListing>(`/connectors/${encodeURIComponent(conn.id)}/items${q}`, { cache: "no-store" }).then(
      (l) => n === requests.current && setListing(l),
      (e: unknown) => n === requests.current && (setListing(null), setFailure(e instanceof ApiError && e.message ? e.message : "The drive could not be reached. Try again in a moment.")),
    );
  }, [conn, inner, reload]);
  const again = useCallback(() => setReload((r) => r + 1), []);

  if (!conn) return <p className="empty-state files-empty quiet">Loading the drive…</p>;
  const google = conn.kind === "google_drive";
  const atTop = trail.length === 0;

  const addFromGoogle = async () => {
    if (isDesktopShell) {
      // The picker's script never runs inside the shell: the same screen opens in the browser.
      openExternal(`${import.meta.env.VITE_WEB_APP_ORIGIN}/p/${workspaceRef}/files?drive=${encodeURIComponent(conn.id)}`);
      return;
    }
    setBusy(true);
    try {
      const credentials = await apiRequest<{ token: string; api_key: string; app_id: string }>(`/connectors/${encodeURIComponent(conn.id)}/picker`);
      const ids = await pickFiles(credentials);
      if (ids.length > 0) {
        await apiPost(`/connectors/${encodeURIComponent(conn.id)}/picked`, { ids });
        toast(ids.length === 1 ? "One file is shared with the workspace." : `${ids.length} files are shared with the workspace.`);
        again();
      }
    } catch (e) {
      toast(e instanceof ApiError && e.message ? e.message : PICKER_FAILED);
    } finally {
      setBusy(false);
    }
  };

  const remove = async (item: DriveItem) => {
    try {
      await apiDelete(`/connectors/${encodeURIComponent(conn.id)}/items/${encodeURIComponent(item.id)}`);
      toast(item.kind === "folder" && item.shared
        ? `"${safeName(item.name)}" is no longer used in this workspace. To stop Vorpin seeing it at all, unshare it in Google Drive.`
        : `"${safeName(item.name)}" is no longer shared with the workspace. It is still in Google Drive.`);
      again();
    } catch {
      toast("That did not work. Try again.");
    }
  };

  return (
    <section className="drive-area stack gap-3" aria-label={driveName(conn)}>
      <nav className="files-trail" aria-label="Where you are">
        <ol className="bare-list row wrap gap-1 text-14">
          <li><button type="button" className="text-button files-link-button inline-row gap-1" onClick={onClose}> Files</button></li>
          <li><button type="button" className="text-button files-link-button inline-row gap-1" aria-current={atTop ? "page" : undefined} onClick={() => setTrail([])}>{driveName(conn)}</button></li>
          {trail.map((level, i) => (
            <li key={`${level.id}:${i}`}>
              <button type="button" className="text-button files-link-button inline-row gap-1" aria-current={i === trail.length - 1 ? "page" : undefined} onClick={() => setTrail(trail.slice(0, i + 1))}>{level.name}</button>
            </li>
          ))}
        </ol>
      </nav>
      <p className="files-quiet quiet text-13">
        {google ? "Files from Google Drive shared with this workspace. They open in Google, and your agents can read them." : "A folder from OneDrive or SharePoint. Files open in Microsoft 365, and your agents can read them."}
        {listing?.account ?? conn.account ? ` Connected as ${listing?.account ?? conn.account}.` : ""}
        {listing?.can_add ? " To share a whole folder, open it in the picker and press Ctrl+A (Cmd+A on a Mac) to select everything in it." : ""}
      </p>
      {atTop && google && listing ? (
        <div className="toolbar">
          {listing.can_add ? <Button size="sm" disabled={busy} onClick={() => void addFromGoogle()}><Plus size={16} aria-hidden /> Add from Google Drive</Button> : null}
          {listing.can_share && listing.robot ? <Button size="sm" variant="secondary" onClick={() => setSharing(true)}><FolderPlus size={16} aria-hidden /> Add a shared folder</Button> : null}
        </div>
      ) : null}
      {failure ? <p role="alert" className="files-problem text-vor text-13">{failure}</p> : null}
      {listing?.needs_folder ? (
        <p>No folder has been chosen yet. The person who connected it can choose one under <Link to={`/p/${workspaceRef}/extensions?tab=connectors`}>Skills and tools</Link>.</p>
      ) : listing && listing.items.length === 0 ? (
        <p className="empty-state files-empty quiet">
          {!atTop || !google ? "This folder is empty." : listing.can_add || listing.can_share
            ? "Nothing shared yet. Add files from Google Drive, or add a whole shared folder."
            : "Nothing shared yet. The owner or a co-owner can add files or a shared folder."}
        </p>
      ) : null}
      <ul className="stack-list drive-items border-top-line">
        {(listing?.items ?? []).map((item) => (
          <li key={item.id} className="row gap-2 border-bottom-line">
            {item.kind === "folder" ? (
              <button type="button" className="list-row plain-button grow min-w-0 pad-2 ink text-left no-underline" onClick={() => setTrail([...trail, { id: item.id, name: item.name }])}>
                <FolderIcon size={32} />
                <span className="stack min-w-0"><DisplayName name={item.name} /><span className="files-quiet quiet text-13">Folder{item.count !== null ? ` · ${item.count} ${item.count === 1 ? "item" : "items"}` : ""}</span></span>
              </button>
            ) : (
              <a className="list-row plain-button grow min-w-0 pad-2 ink text-left no-underline" href={item.web_url} target="_blank" rel="noopener noreferrer">
                <FileIcon name={iconName(item)} kind={iconKind(item)} size={32} />
                <span className="stack min-w-0">
                  <span><DisplayName name={item.name} /> <ExternalLink size={12} aria-label="Opens in a new tab" /></span>
                  <span className="files-quiet quiet text-13" title={formatFullDateTime(item.modified_at)}>{item.type}{item.size !== null ? ` · ${formatBytes(item.size)}` : ""} · {relativeTime(item.modified_at)}</span>
                </span>
              </a>
            )}
            {atTop && google && listing?.can_remove ? (
              <button type="button" className="files-icon-button hover-fill hover-ink plain-button inline-row justify-center gap-1 rounded-sm quiet text-13"
                aria-label={item.kind === "folder" && item.shared ? `Stop using the folder ${item.name} in this workspace` : `Stop sharing ${item.name} with the workspace`}
                title={item.kind === "folder" && item.shared ? "Stop using this folder in the workspace" : "Stop sharing with the workspace"}
                onClick={() => void remove(item)}><X size={16} aria-hidden /></button>
            ) : null}
          </li>
        ))}
      </ul>
      {sharing && listing?.robot ? <DriveFolderDialog project={workspaceRef} robot={listing.robot} onDone={again} onClose={() => setSharing(false)} /> : null}
    </section>
  );
}

export function DriveFolderDialog({ project, robot, onDone, onClose }: { project: string; robot: string; onDone(): void; onClose(): void }) {
  const toast = useToast();
  const [link, setLink] = useState("");
  const [copied, setCopied] = useState(false);
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const ready = link.trim().length >= 10;
  const add = async () => {
    if (!ready || busy) return;
    setBusy(true);
    setProblem(null);
    try {
      const a = await apiPost<{ folder: { name: string; can_edit: boolean }; already: boolean }>(`/projects/${encodeURIComponent(project)}/drive-folders`, { link: link.trim() });
      toast(`"${a.folder.name}"${a.already ? " is updated." : " is shared with the workspace."} ${a.folder.can_edit
        ? "Vorpin can edit it, once Allow changes is on for the workspace."
        : "Vorpin can read it. Share it as an Editor and add it again to let agents change it."}`);
      onDone();
      onClose();
    } catch (e) {
      setProblem(e instanceof ApiError && e.message ? e.message : "That did not work. Try again.");
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog title="Share a folder with Vorpin" onClose={onClose}
      actions={<><Button variant="secondary" onClick={onClose}>Cancel</Button><Button disabled={!ready || busy} onClick={() => void add()}>Add folder</Button></>}>
      <p>Vorpin reads everything in the folder, subfolders too, shows it in Files, and lets your agents use it. Whether agents can also change files is up to you.</p>
      <p><strong>1.</strong> In Google Drive, share the folder with this address. Choose <strong>Viewer</strong> for agents to only read, or <strong>Editor</strong> to let them edit Google Docs and Sheets and add new ones (once Allow changes is on for this workspace). You can untick "Notify people".</p>
      <p className="toolbar drive-robot">
        <code className="bg-subtle rounded-sm">{robot}</code>
        <Button size="sm" variant="secondary" onClick={() => void navigator.clipboard.writeText(robot).then(() => {
          setCopied(true);
          setTimeout(() => setCopied(false), 2000);
        }, () => undefined)}>{copied ? "Copied" : "Copy"}</Button>
      </p>
      <form onSubmit={(e) => { e.preventDefault(); void add(); }}>
        <label className="field files-field text-14 semibold">
          <span><strong>2.</strong> Copy the folder's link (Share, then Copy link) and paste it here.</span>
          <input value={link} placeholder="https://drive.google.com/drive/folders/…" onChange={(e) => setLink(e.target.value)} />
        </label>
      </form>
      <p className="files-quiet quiet text-13">Only the folder's owner, or whoever shared it with Vorpin, can add it. If your company's Google account blocks sharing outside it, use Add from Google Drive instead.</p>
      {problem ? <p role="alert" className="files-problem text-vor text-13">{problem}</p> : null}
    </Dialog>
  );
}
