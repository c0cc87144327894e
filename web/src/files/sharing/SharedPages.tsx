// The shared pages: an item link for people who already have access, and public
// links for anyone, with a folder view and a file preview fed by short-lived
// delivery addresses.
import { ChevronRight, Download, FileText, Folder as FolderClosed } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { Link, useLocation, useParams } from "react-router";
import { useAuth } from "../../app/accounts/index.js";
import { apiOrigin, apiPost, apiRequest, ApiError } from "../../app/api/index.js";
import { AccountButton } from "../../app/chrome/index.js";
import { isDesktopShell, sharePagePath } from "../../app/desktop/index.js";
import { formatBytes, formatFullDateTime } from "../../app/format/index.js";
import { DisplayName, safeName, savedName } from "../../app/names/index.js";
import { useRealtime } from "../../app/realtime/index.js";
import { Button, Logo, Spinner } from "../../app/ui/index.js";
import { ACCESS_CHANGED_EVENT, AccessRecovery } from "./AccessDialog.js";
import { checkDeliveryUrl, previewKindOf, publicSharePath, shareItemPath, TEXT_LIMIT, type ItemKind } from "./paths.js";
import { ShareButton, type SharedResource } from "./ShareDialog.js";
import { DocViewer } from "../viewers/lazy.js";
import { ModelViewer } from "../viewers/model/ModelViewer.js";
import "../files.css";

const RE_RESOLVE_MS = 30_000;
const TITLE = "Shared file or folder · Vorpin";

export interface Delivery {
  url: string;
  expires_at: string;
  delivery_id: string;
  name: string;
  mime: string;
  bytes: number;
}

/** Public share calls: a JSON body, credentials for the delivery cookie, no account and no referrer. */
export async function publicShareCall<T>(route: "resolve" | "delivery", body: unknown): Promise<T> {
  let response: Response;
  try {
    response = await fetch(`${apiOrigin}/api/v1/public-shares/${route}`, {
      method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body),
      credentials: "include", cache: "no-store", referrerPolicy: "no-referrer",
    });
  } catch {
    throw new ApiError(0, "share_unavailable", "Vorpin could not be reached. Try again.");
  }
  if (!response.ok) {
    throw new ApiError(response.status, "share_unavailable", response.status >= 500
      ? "Vorpin could not be reached. Try again."
      : "This shared link is unavailable. It may have expired or been revoked.");
  }
  return (await response.json()) as T;
}

function usePageRules() {
  useEffect(() => {
    const title = document.title;
    document.title = TITLE;
    const metas = [["robots", "noindex, nofollow, noarchive"], ["referrer", "no-referrer"]].map(([name, content]) => {
      const el = document.createElement("meta");
      el.name = name!;
      el.content = content!;
      document.head.appendChild(el);
      return el;
    });
    return () => {
      document.title = title;
      metas.forEach((m) => m.remove());
    };
  }, []);
}

function SharedFrame({ children, account }: { children: ReactNode; account: boolean }) {
  return (
    <div className="shared-page bg-page ink">
      <header className="shared-top row between bg-surface border-bottom-line">
        <a className="color-inherit no-underline" href="/" aria-label="Vorpin home"><Logo size={24} /></a>
        {account ? <AccountButton /> : null}
      </header>
      <main className="shared-main">{children}</main>
    </div>
  );
}

function Unavailable({ item, retry, extra }: { item: boolean; retry?(): void; extra?: ReactNode }) {
  return (
    <section className="shared-unavailable stack gap-3">
      <h1>This link is unavailable</h1>
      <p>
        It may have expired, been revoked or removed.
        {item ? " You may need a different account to open it. Use the account button above to switch or add an account." : " Ask the person who shared it for a new link."}
      </p>
      {retry ? <Button variant="secondary" onClick={retry}>Try again</Button> : null}
      {extra}
    </section>
  );
}

export function SharedItemPage({ kind }: { kind: ItemKind }) {
  usePageRules();
  const { id = "" } = useParams();
  const location = useLocation();
  const { state } = useAuth();
  const path = sharePagePath(location.pathname, new URLSearchParams(location.search));
  useEffect(() => {
    if (state.status === "signedOut" && path) window.location.replace(`/signin?next=${encodeURIComponent(location.pathname + location.search)}`);
  }, [state.status, path, location.pathname, location.search]);
  if (!path) return <SharedFrame account={false}><Unavailable item /></SharedFrame>;
  if (state.status === "loading" || state.status === "signedOut") {
    return <SharedFrame account={false}><p className="row gap-2 quiet"><Spinner /> Opening shared content</p></SharedFrame>;
  }
  if (state.status !== "signedIn") return <SharedFrame account={false}><Unavailable item retry={() => window.location.reload()} /></SharedFrame>;
  const manage = new URLSearchParams(location.search).get("manage") === "1";
  return (
    <SharedFrame account>
      <SharedFolderView key={`${state.me.id}:${path}`} kind={kind} id={id} openAccess={manage} />
    </SharedFrame>
  );
}

export function PublicSharePage() {
  usePageRules();
  const { token = "" } = useParams();
  const location = useLocation();
  const query = new URLSearchParams(location.search);
  const path = sharePagePath(location.pathname, query);
  if (!path) return <SharedFrame account={false}><Unavailable item={false} /></SharedFrame>;
  const q = new URLSearchParams(path.split("?")[1] ?? "");
  return (
    <SharedFrame account={false}>
      <SharedFolderView key={path} token={token} fileId={q.get("file")} folderId={q.get("folder")} />
    </SharedFrame>
  );
}

interface ViewProps {
  kind?: ItemKind;
  id?: string;
  token?: string;
  fileId?: string | null;
  folderId?: string | null;
  openAccess?: boolean;
}

export function SharedFolderView(props: ViewProps) {
  const publicLink = props.token !== undefined;
  const [resource, setResource] = useState<SharedResource | null>(null);
  const [failed, setFailed] = useState(false);
  const [more, setMore] = useState<string | null>(null);
  const [loadingMore, setLoadingMore] = useState(false);
  const generation = useRef(0);

  const fetchPage = useCallback(async (offset: number): Promise<SharedResource> => {
    if (publicLink) return publicShareCall<SharedResource>("resolve", { token: props.token, file_id: props.fileId ?? null, folder_id: props.fileId ? null : props.folderId ?? null, offset });
    return apiRequest<SharedResource>(`/share-resources/${props.kind === "file" ? "files" : "folders"}/${encodeURIComponent(props.id!)}?offset=${offset}`, { cache: "no-store" });
  }, [publicLink, props.token, props.fileId, props.folderId, props.kind, props.id]);

  const load = useCallback(() => {
    const n = ++generation.current;
    fetchPage(0).then((r) => {
      if (n !== generation.current) return;
      setFailed(false);
      // A re-read of the same file keeps the shown preview.
      setResource((old) => (old && old.kind === "file" && r.kind === "file" && old.file?.id === r.file?.id && old.name === r.name ? old : r));
    }, () => n === generation.current && (setFailed(true), setResource(null)));
  }, [fetchPage]);

  useEffect(() => {
    load();
    const visible = () => document.visibilityState === "visible" && load();
    window.addEventListener("online", load);
    window.addEventListener("offline", load);
    window.addEventListener(ACCESS_CHANGED_EVENT, load);
    document.addEventListener("visibilitychange", visible);
    const timer = publicLink ? setInterval(() => document.visibilityState === "visible" && load(), RE_RESOLVE_MS) : null;
    return () => {
      window.removeEventListener("online", load);
      window.removeEventListener("offline", load);
      window.removeEventListener(ACCESS_CHANGED_EVENT, load);
      document.removeEventListener("visibilitychange", visible);
      if (timer) clearInterval(timer);
    };
  }, [load, publicLink]);
  useRealtime(publicLink ? undefined : (frame) => {
    if (frame.type === "files.permissions_changed" || frame.type === "space.access_changed") load();
  });

  if (failed) {
    return <Unavailable item={!publicLink} retry={load} extra={publicLink ? null : <AccessRecovery kind={props.kind!} id={props.id!} onRecovered={() => window.location.assign(shareItemPath(props.kind!, props.id!) + "?manage=1")} />} />;
  }
  if (!resource) return <p className="row gap-2 quiet"><Spinner /> Opening shared content</p>;

  const link = (kind: ItemKind, id: string) => (publicLink ? publicSharePath(props.token!, id === resource.root_id ? undefined : { kind, id }) : shareItemPath(kind, id));
  const showMore = () => {
    if (resource.next_offset === null) return;
    setLoadingMore(true);
    setMore(null);
    const n = generation.current;
    fetchPage(resource.next_offset).then(
      (r) => n === generation.current && setResource({ ...resource, children: [...resource.children, ...r.children], next_offset: r.next_offset }),
      () => setMore("More files could not be loaded. Try again."),
    ).finally(() => setLoadingMore(false));
  };
  const inside = publicLink && (props.fileId || props.folderId) && resource.id !== resource.root_id;

  return (
    <section className="stack gap-3">
      <header className="shared-header stack gap-3">
        <p className="files-quiet quiet text-13 flush">{publicLink ? "Shared for viewing and download" : "Available to people with existing access"}</p>
        <div className="toolbar shared-title gap-3">
          <h1><DisplayName name={resource.name} /></h1>
          {!publicLink ? <ShareButton kind={resource.kind} id={resource.id} name={resource.name} initialTab={props.openAccess ? "access" : "links"} label="Share" /> : null}
        </div>
        {resource.expires_at ? <p className="files-quiet quiet text-13 flush">Link expires {formatFullDateTime(resource.expires_at)}</p> : null}
        {resource.ancestors.length > 0 ? (
          <nav className="files-trail" aria-label="Shared folder path">
            <ol className="bare-list row wrap gap-1 text-14">
              {resource.ancestors.map((a, i) => (
                <li key={a.id}>{i > 0 ? <ChevronRight size={14} aria-hidden /> : null}<Link to={link("folder", a.id)}><DisplayName name={a.name} /></Link></li>
              ))}
            </ol>
          </nav>
        ) : inside ? <Link to={publicSharePath(props.token!)}>Back to shared folder</Link> : null}
      </header>
      {resource.kind === "folder" ? (
        resource.children.length === 0 ? <p className="empty-state files-empty quiet">There are no files available in this folder.</p> : (
          <>
            <ul className="bare-list shared-children border-top-line">
              {resource.children.map((c) => (
                <li key={`${c.kind}:${c.id}`}>
                  <Link to={link(c.kind, c.id)}>
                    {c.kind === "folder" ? <FolderClosed size={18} aria-hidden /> : <FileText size={18} aria-hidden />}
                    <DisplayName name={c.name} />
                    <span className="files-quiet quiet text-13">{c.kind === "folder" ? "Folder" : c.bytes !== null ? formatBytes(c.bytes) : "File"}</span>
                  </Link>
                </li>
              ))}
            </ul>
            {resource.next_offset !== null ? <Button variant="secondary" loading={loadingMore} onClick={showMore}>Show more</Button> : null}
            {more ? <p role="alert" className="files-problem text-vor text-13">{more}</p> : null}
          </>
        )
      ) : resource.file ? (
        <SharedFilePreview key={resource.file.id} file={resource.file} token={props.token} />
      ) : null}
    </section>
  );
}

const RENEW_EARLY_MS = 60_000;

export function SharedFilePreview({ file, token }: { file: { id: string; name: string; mime: string; bytes: number }; token?: string }) {
  const [delivery, setDelivery] = useState<Delivery | null>(null);
  const [failed, setFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const [previewing, setPreviewing] = useState(false);
  const media = useRef<HTMLVideoElement | HTMLAudioElement | null>(null);
  const resume = useRef<{ at: number; playing: boolean } | null>(null);
  const transport = isDesktopShell ? "capability" : "cookie";

  useEffect(() => {
    let gone = false;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const request = async (renewal: string | null) => {
      const answer = token
        ? await publicShareCall<Delivery>("delivery", { transport, renewal_id: renewal, token, file_id: file.id })
        : await apiPost<Delivery>(`/share-resources/files/${encodeURIComponent(file.id)}/delivery`, { transport, renewal_id: renewal }, { credentials: "include" });
      checkDeliveryUrl(answer.url);
      return answer;
    };
    const next = (d: Delivery) => {
      const wait = Math.max(5_000, Date.parse(d.expires_at) - Date.now() - RENEW_EARLY_MS);
      timer = setTimeout(() => {
        const m = media.current;
        if (m) resume.current = { at: m.currentTime, playing: !m.paused };
        request(d.delivery_id).then((fresh) => {
          if (gone) return;
          setDelivery(fresh);
          next(fresh);
        }, () => !gone && setFailed(true));
      }, wait);
    };
    setFailed(false);
    request(null).then((d) => {
      if (gone) return;
      setDelivery(d);
      next(d);
    }, () => !gone && setFailed(true));
    return () => {
      gone = true;
      if (timer) clearTimeout(timer);
    };
  }, [file.id, token, transport, attempt]);

  const keepPlace = () => {
    const m = media.current;
    const r = resume.current;
    if (!m || !r) return;
    resume.current = null;
    m.currentTime = r.at;
    if (r.playing) void m.play().catch(() => undefined);
  };

  if (failed) {
    return (
      <div className="shared-file stack gap-3">
        <p role="alert">The file is no longer available to this link or account. Try reopening it.</p>
        <Button variant="secondary" onClick={() => setAttempt((a) => a + 1)}>Reopen file</Button>
      </div>
    );
  }
  if (!delivery) return <p className="row gap-2 quiet"><Spinner /> Opening the file…</p>;
  const kind = previewKindOf({ name: delivery.name, mime: delivery.mime, bytes: delivery.bytes });
  const download = new URL(delivery.url);
  download.searchParams.set("download", "1");
  const mediaError = <p className="files-problem text-vor text-13">The preview could not be loaded. Try reopening it or download the file.</p>;
  return (
    <div className="shared-file stack gap-3">
      <p className="files-quiet quiet text-13">{formatBytes(delivery.bytes)}</p>
      <div className="toolbar">
        <a className="files-button font-inherit inline-row gap-2 pointer bg-surface rounded-md pad-x-3 ink text-14 semibold nowrap no-underline" href={download.href} referrerPolicy="no-referrer" download={savedName(delivery.name)}><Download size={16} aria-hidden /> Download</a>
        {kind === "document" || kind === "model" ? <Button variant="secondary" onClick={() => setPreviewing(true)}>Preview</Button> : null}
      </div>
      {kind === "image" ? <MediaElement error={mediaError}>{(onError) => <img className="shared-image max-w-full self-start bg-subtle rounded-md" src={delivery.url} alt={safeName(delivery.name)} crossOrigin="use-credentials" referrerPolicy="no-referrer" onError={onError} />}</MediaElement> : null}
      {kind === "video" ? <MediaElement error={mediaError}>{(onError) => <video ref={(v) => void (media.current = v)} className="shared-image max-w-full self-start bg-subtle rounded-md" src={delivery.url} controls crossOrigin="use-credentials" onLoadedMetadata={keepPlace} onError={onError} />}</MediaElement> : null}
      {kind === "audio" ? <MediaElement error={mediaError}>{(onError) => <audio ref={(a) => void (media.current = a)} src={delivery.url} controls crossOrigin="use-credentials" onLoadedMetadata={keepPlace} onError={onError} />}</MediaElement> : null}
      {kind === "text" ? <SharedText url={delivery.url} /> : null}
      {kind === "download" ? <p>This file is available to download. A preview is not available for this format or size.</p> : null}
      {previewing && kind === "document" ? (
        <DocViewer url={delivery.url} name={delivery.name} restricted credentials="include" directDownloadUrl={download.href} onClose={() => setPreviewing(false)} />
      ) : null}
      {previewing && kind === "model" ? (
        <ModelViewer url={delivery.url} name={delivery.name} kind={delivery.name.toLowerCase().endsWith(".stl") ? "stl" : "glb"} restricted credentials="include"
          downloadUrl={download.href} onClose={() => setPreviewing(false)} />
      ) : null}
    </div>
  );
}

function MediaElement({ children, error }: { children(onError: () => void): ReactNode; error: ReactNode }) {
  const [failed, setFailed] = useState(false);
  return <>{children(() => setFailed(true))}{failed ? error : null}</>;
}

/** Text streamed with credentials and stopped beyond the preview limit. */
function SharedText({ url }: { url: string }) {
  const [text, setText] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    const abort = new AbortController();
    (async () => {
      const response = await fetch(url, { credentials: "include", cache: "no-store", redirect: "error", referrerPolicy: "no-referrer", signal: abort.signal });
      if (!response.ok || !response.body) throw new Error("not ok");
      const reader = response.body.getReader();
      const parts: Uint8Array[] = [];
      let size = 0;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        size += value.length;
        if (size > TEXT_LIMIT) {
          await reader.cancel();
          throw new Error("too large");
        }
        parts.push(value);
      }
      const all = new Uint8Array(size);
      let at = 0;
      for (const p of parts) {
        all.set(p, at);
        at += p.length;
      }
      setText(new TextDecoder().decode(all));
    })().catch(() => !abort.signal.aborted && setFailed(true));
    return () => abort.abort();
  }, [url]);
  if (failed) return <p>This text could not be previewed. You can try downloading the file.</p>;
  if (text === null) return <p className="row gap-2 quiet"><Spinner /> Opening the file…</p>;
  return <pre className="text-plain flush bg-surface rounded-md pad-3 pre-wrap text-14">{text}</pre>;
}
