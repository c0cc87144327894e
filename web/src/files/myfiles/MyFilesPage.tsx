// My Files: a person's own files, apart from any workspace, sent to their other
// devices or to people without a chat message, and the transfers in and out.
import { Download, Send, Trash2, Upload } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent } from "react";
import { Link, useLocation, useNavigate } from "react-router";
import { useAuth } from "../../app/accounts/index.js";
import { ApiError } from "../../app/api/index.js";
import { openExternal } from "../../app/desktop/index.js";
import { formatBytes, formatShortDateTime } from "../../app/format/index.js";
import { DisplayName, fileNameProblem, safeName } from "../../app/names/index.js";
import { resumableUpload } from "../../app/uploads/index.js";
import { Button, Dialog, Spinner } from "../../app/ui/index.js";
import { boundRequest, FILES_ACCOUNT_CHANGED, type BoundRequest } from "./bound.js";
import { thisDevice } from "./device.js";
import { FilePreview, type PreviewFile } from "./FilePreview.js";
import { arrivesHere, MAX_PERSONAL_BYTES, RECENT_MS, statusText, transferLine, TRANSFERS_CHANGED_EVENT, type PersonalFile, type Transfer, type TransferDevice } from "./types.js";
import "../files.css";

const POLL_MS = 10_000;
type Tab = "files" | "transfers";

function failure(e: unknown): string {
  return e instanceof ApiError || e instanceof Error ? e.message || "That did not work. Try again." : "That did not work. Try again.";
}

/** Opens a download link with the shell's link opener or a new browser tab. */
function openLink(url: string) {
  openExternal(url);
}

export function MyFilesPage() {
  const { state } = useAuth();
  const uid = state.status === "signedIn" ? state.uid : null;
  const me = state.status === "signedIn" ? state.me.id : "";
  const location = useLocation();
  const navigate = useNavigate();
  const open = useRef(true);
  useEffect(() => {
    open.current = true;
    return () => void (open.current = false);
  }, []);
  const request = useMemo(() => boundRequest(uid, () => open.current, FILES_ACCOUNT_CHANGED), [uid]);
  const tab: Tab = new URLSearchParams(location.search).get("tab") === "transfers" ? "transfers" : "files";
  const [storageOff, setStorageOff] = useState(false);
  const deviceId = useMemo(() => thisDevice()?.id ?? null, []);
  const [search, setSearch] = useState("");
  const [files, setFiles] = useState<PersonalFile[]>([]);
  const [transfers, setTransfers] = useState<Transfer[]>([]);
  const [more, setMore] = useState(false);
  const [loading, setLoading] = useState(true);
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [progress, setProgress] = useState<{ name: string; percent: number } | null>(null);
  const [sending, setSending] = useState<PersonalFile | null>(null);
  const [preview, setPreview] = useState<PreviewFile | null>(null);
  const picker = useRef<HTMLInputElement>(null);
  const loads = useRef(0);

  useEffect(() => {
    const device = thisDevice();
    if (!device) return setStorageOff(true);
    request("/transfers/devices", "POST", { id: device.id, platform: device.platform, name: device.name }).catch((e: unknown) => setProblem(failure(e)));
  }, [request]);

  const load = useCallback((append = false) => {
    const n = ++loads.current;
    if (!append) setLoading((l) => l && true);
    const offset = append ? (tab === "files" ? files.length : transfers.length) : 0;
    const path = tab === "files" ? `/personal/files?offset=${offset}` : `/transfers?offset=${offset}`;
    request<{ files?: PersonalFile[]; transfers?: Transfer[]; more: boolean }>(path).then((a) => {
      if (n !== loads.current) return;
      setProblem(null);
      if (tab === "files") setFiles((old) => (append ? [...old, ...(a.files ?? [])] : a.files ?? []));
      else setTransfers((old) => (append ? [...old, ...(a.transfers ?? [])] : a.transfers ?? []));
      setMore(a.more);
    }, (e: unknown) => n === loads.current && setProblem(failure(e))).finally(() => n === loads.current && setLoading(false));
  }, [request, tab, files.length, transfers.length]);

  const latest = useRef(load);
  latest.current = load;
  useEffect(() => {
    setLoading(true);
    latest.current();
    const timer = setInterval(() => {
      if (document.visibilityState === "visible" && busyRef.current === null) latest.current();
    }, POLL_MS);
    const changed = () => latest.current();
    window.addEventListener(TRANSFERS_CHANGED_EVENT, changed);
    return () => {
      clearInterval(timer);
      window.removeEventListener(TRANSFERS_CHANGED_EVENT, changed);
    };
  }, [tab, request]);
  const busyRef = useRef(busy);
  busyRef.current = busy;

  const act = async (what: string, work: () => Promise<void>) => {
    if (busyRef.current) return;
    setBusy(what);
    busyRef.current = what;
    setProblem(null);
    try {
      await work();
    } catch (e) {
      setProblem(failure(e));
    } finally {
      setBusy(null);
      busyRef.current = null;
    }
  };

  const add = (file: File) => act("add", async () => {
    const refused = fileNameProblem(file.name);
    if (refused) throw new Error(refused);
    if (file.size < 1 || file.size > MAX_PERSONAL_BYTES) throw new Error("Choose a file between 1 byte and 100 MB.");
    setProgress({ name: file.name, percent: 0 });
    try {
      const ticket = await request<{ attachment_id: string; upload_url: string }>("/personal/uploads", "POST", {
        name: file.name, mime: file.type || "application/octet-stream", bytes: file.size,
      });
      await resumableUpload(ticket.upload_url, file, (done) => setProgress({ name: file.name, percent: Math.floor((done / file.size) * 100) }));
      await request(`/personal/files/${encodeURIComponent(ticket.attachment_id)}/finish`, "POST", {});
      setSending({ id: ticket.attachment_id, name: file.name, mime: file.type || "application/octet-stream", bytes: file.size, created_at: new Date().toISOString() });
    } finally {
      setProgress(null);
    }
    if (tab === "files") load();
  });

  const link = (path: string) => request<{ url: string; name?: string; mime?: string; bytes?: number }>(path, "POST", {});

  const onDrop = (e: DragEvent) => {
    const file = e.dataTransfer.files[0];
    if (!file) return;
    e.preventDefault();
    void add(file);
  };

  const needle = search.trim().toLowerCase();
  const shownFiles = needle ? files.filter((f) => f.name.toLowerCase().includes(needle)) : files;
  const shownTransfers = needle
    ? transfers.filter((t) => [t.name, t.sender_name, t.recipient_name].some((v) => v.toLowerCase().includes(needle)))
    : transfers;
  const setTab = (t: Tab) => void navigate({ pathname: "/files", search: t === "transfers" ? "?tab=transfers" : "" });

  return (
    <div className="files-page stack gap-3 border-box ink my-files" onDragOver={(e) => e.dataTransfer.types.includes("Files") && e.preventDefault()} onDrop={onDrop}>
      <header className="files-header stack gap-2">
        <div className="files-heading flex wrap items-baseline gap-4">
          <h1 className="flush">My Files</h1>
          <span className="files-quiet quiet text-13">Files, without the chat.</span>
          <Link to="/projects" className="files-my-link text-14 semibold">Workspace files</Link>
        </div>
        {storageOff ? <p role="alert" className="files-problem text-vor text-13 flush">Browser storage is unavailable. Device delivery needs storage enabled.</p> : null}
        <div className="toolbar">
          <div className="share-tabs inline-flex gap-half bg-subtle rounded-md" role="group" aria-label="File area">
            <button className="pointer rounded-sm ink" type="button" aria-pressed={tab === "files"} onClick={() => setTab("files")}>My Files</button>
            <button className="pointer rounded-sm ink" type="button" aria-pressed={tab === "transfers"} onClick={() => setTab("transfers")}>Transfers</button>
          </div>
          <label className="files-search row gap-2 bg-surface rounded-md pad-x-3 quiet">
            <input className="font-inherit grow min-w-0 ink" type="search" placeholder="Find something" aria-label="Search files or transfers" value={search} onChange={(e) => setSearch(e.target.value)} />
          </label>
          <Button size="sm" disabled={busy !== null} onClick={() => picker.current?.click()}><Upload size={16} aria-hidden /> Add a file</Button>
          <input ref={picker} type="file" hidden onChange={(e) => {
            const file = e.target.files?.[0];
            e.target.value = "";
            if (file) void add(file);
          }} />
        </div>
        {progress ? (
          <p className="row gap-2 text-14 flush"><DisplayName name={progress.name} /> <progress max={100} value={progress.percent} aria-label={`${safeName(progress.name)} sent`} /> {progress.percent}%</p>
        ) : null}
        {problem ? <p role="alert" className="files-problem text-vor text-13 flush">{problem}</p> : null}
      </header>
      <div className="files-scroll grow min-w-0">
        {loading ? <p className="empty-state files-empty quiet"><Spinner /></p> : tab === "files" ? (
          shownFiles.length === 0 ? (
            <div className="empty-state my-files-empty stack items-center gap-2">
              <h2 className="empty-state-title">Drop it here. Take it anywhere.</h2>
              <p className="files-quiet quiet text-13">Files stay private to your account. Nothing is posted to a conversation or workspace.</p>
              <Button disabled={busy !== null} onClick={() => picker.current?.click()}>Choose a file</Button>
            </div>
          ) : (
            <ul className="bare-list my-files-grid grid gap-3">
              {shownFiles.map((f) => (
                <li key={f.id} className="tile stack gap-1 pad-3">
                  <span className="files-quiet quiet text-13">{formatBytes(f.bytes)}</span>
                  <button type="button" className="text-button truncate file-row-title inline-row gap-2 ink text-left no-underline" disabled={busy !== null} onClick={() => void act("open", async () => {
                    const d = await link(`/personal/files/${encodeURIComponent(f.id)}/download`);
                    setPreview({ ...f, url: d.url });
                  })}><DisplayName name={f.name} /></button>
                  <span className="files-quiet quiet text-13">Only you</span>
                  <span className="my-file-actions row wrap gap-1">
                    <Button size="sm" variant="secondary" disabled={busy !== null} onClick={() => setSending(f)}><Send size={14} aria-hidden /> Send</Button>
                    <button type="button" className="files-icon-button hover-fill hover-ink plain-button inline-row justify-center gap-1 rounded-sm quiet text-13" aria-label={`Download ${safeName(f.name)}`} disabled={busy !== null} onClick={() => void act("download", async () => {
                      openLink((await link(`/personal/files/${encodeURIComponent(f.id)}/download`)).url);
                    })}><Download size={16} aria-hidden /></button>
                    <button type="button" className="files-icon-button hover-fill hover-ink plain-button inline-row justify-center gap-1 rounded-sm quiet text-13" aria-label={`Remove ${safeName(f.name)}`} disabled={busy !== null} onClick={() => {
                      if (!window.confirm(`Remove ${safeName(f.name)}? This also revokes its transfers.`)) return;
                      void act("remove", async () => {
                        await request(`/personal/files/${encodeURIComponent(f.id)}`, "DELETE");
                        load();
                      });
                    }}><Trash2 size={16} aria-hidden /></button>
                  </span>
                </li>
              ))}
            </ul>
          )
        ) : shownTransfers.length === 0 ? (
          <div className="empty-state my-files-empty stack items-center gap-2">
            <h2 className="empty-state-title">A little space between devices.</h2>
            <p className="files-quiet quiet text-13">Your sent and incoming files appear here. Transfers are available for seven days.</p>
          </div>
        ) : (
          <ul className="stack-list transfer-rows border-top-line">
            {shownTransfers.map((t) => {
              const incoming = arrivesHere(t, me, deviceId);
              const received = incoming && (t.status === "accepted" || t.status === "saved");
              return (
                <li key={t.id} className="transfer-row row wrap between gap-2 border-bottom-line">
                  <span className="stack min-w-0">
                    {received ? (
                      <button type="button" className="text-button truncate file-row-title inline-row gap-2 ink text-left no-underline" disabled={busy !== null} onClick={() => void act("open", async () => {
                        const d = await link(`/transfers/${encodeURIComponent(t.id)}/download`);
                        setPreview({ id: t.id, name: t.name, mime: t.mime, bytes: t.bytes, url: d.url });
                      })}><DisplayName name={t.name} /></button>
                    ) : <DisplayName className="text-button truncate file-row-title inline-row gap-2 ink text-left no-underline" name={t.name} />}
                    <span className="files-quiet quiet text-13">{transferLine(t, me)} · {formatBytes(t.bytes)}</span>
                    <span className="files-quiet quiet text-13">{statusText(t.status)} · Expires {formatShortDateTime(t.expires_at)}</span>
                  </span>
                  <span className="my-file-actions row wrap gap-1">
                    {incoming && t.status === "pending" ? (
                      <>
                        <Button size="sm" disabled={busy !== null} onClick={() => void act("respond", async () => { await request(`/transfers/${encodeURIComponent(t.id)}/respond`, "POST", { action: "accept" }); load(); })}>Accept</Button>
                        <Button size="sm" variant="secondary" aria-label="Decline transfer" disabled={busy !== null} onClick={() => void act("respond", async () => { await request(`/transfers/${encodeURIComponent(t.id)}/respond`, "POST", { action: "decline" }); load(); })}>Decline</Button>
                      </>
                    ) : null}
                    {received ? (
                      <Button size="sm" variant="secondary" disabled={busy !== null} onClick={() => void act("save", async () => openLink((await link(`/transfers/${encodeURIComponent(t.id)}/download`)).url))}>Save to device</Button>
                    ) : null}
                    {received && t.sender_id !== me ? (
                      <Button size="sm" variant="secondary" disabled={busy !== null} onClick={() => void act("keep", async () => { await request(`/transfers/${encodeURIComponent(t.id)}/keep`, "POST", {}); load(); })}>Keep in My Files</Button>
                    ) : null}
                    {t.sender_id === me && (t.status === "pending" || t.status === "accepted") ? (
                      <Button size="sm" variant="ghost" disabled={busy !== null} onClick={() => void act("cancel", async () => { await request(`/transfers/${encodeURIComponent(t.id)}/respond`, "POST", { action: "cancel" }); load(); })}>Cancel</Button>
                    ) : null}
                  </span>
                </li>
              );
            })}
          </ul>
        )}
        {more && !loading ? <div className="flex justify-center pad-4"><Button variant="secondary" onClick={() => load(true)}>Load more</Button></div> : null}
      </div>
      {sending ? <SendFileDialog file={sending} me={me} request={request} onClose={() => setSending(null)} onSent={() => { setSending(null); setTab("transfers"); }} /> : null}
      {preview ? <FilePreview file={preview} onClose={() => setPreview(null)} /> : null}
    </div>
  );
}

type Receiver = { recipient_id: string; device_id?: string; name: string; key: string };

export function SendFileDialog({ file, me, request, onClose, onSent }: { file: PersonalFile; me: string; request: BoundRequest; onClose(): void; onSent(): void }) {
  const [devices, setDevices] = useState<TransferDevice[] | null>(null);
  const [people, setPeople] = useState<{ id: string; name: string }[]>([]);
  const [filter, setFilter] = useState("");
  const [choice, setChoice] = useState<{ receiver: Receiver; id: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const own = thisDevice();
  useEffect(() => {
    Promise.all([request<{ devices: TransferDevice[] }>("/transfers/devices"), request<{ people: { id: string; name: string }[] }>("/transfers/people")]).then(
      ([d, p]) => {
        setDevices(d.devices);
        setPeople(p.people);
      },
      (e: unknown) => (setDevices([]), setProblem(failure(e))),
    );
  }, [request]);
  // Every new choice is a new transfer; retrying the same choice repeats its id.
  const choose = (receiver: Receiver) => setChoice((old) => (old && old.receiver.key === receiver.key ? old : { receiver, id: crypto.randomUUID() }));
  const send = async () => {
    if (!choice) return;
    setBusy(true);
    setProblem(null);
    try {
      const { key: _key, ...receiver } = choice.receiver;
      await request("/transfers", "POST", { id: choice.id, file_id: file.id, ...receiver });
      window.dispatchEvent(new Event(TRANSFERS_CHANGED_EVENT));
      onSent();
    } catch (e) {
      setProblem(failure(e));
    } finally {
      setBusy(false);
    }
  };
  const others = (devices ?? []).filter((d) => d.id !== own?.id);
  const shown = people.filter((p) => p.name.toLowerCase().includes(filter.trim().toLowerCase()));
  return (
    <Dialog title="Send to device or person" onClose={() => !busy && onClose()}
      actions={<><Button variant="secondary" disabled={busy} onClick={onClose}>Cancel</Button><Button disabled={!choice || busy} onClick={() => void send()}>{busy ? "Sending" : "Send file"}</Button></>}>
      <p><strong><DisplayName name={file.name} /></strong> <span className="files-quiet quiet text-13">{formatBytes(file.bytes)} · No chat message</span></p>
      {devices === null ? <p><Spinner /></p> : (
        <>
          <h3 className="send-heading text-14">Your devices</h3>
          {others.length === 0 ? <p className="files-quiet quiet text-13">Open My Files on another device to make it available here.</p> : (
            <ul className="stack-list send-choices gap-half scroll-y">
              {others.map((d) => (
                <li key={d.id}>
                  <label className="row gap-2 pointer rounded-sm pad-2">
                    <input type="radio" name="send-to" checked={choice?.receiver.key === `device:${d.id}`} onChange={() => choose({ recipient_id: me, device_id: d.id, name: d.name, key: `device:${d.id}` })} />
                    <span>{d.name}</span>
                    <span className="files-quiet quiet text-13">{Date.now() - Date.parse(d.seen_at) < RECENT_MS ? "Recently active" : "Available later"}</span>
                  </label>
                </li>
              ))}
            </ul>
          )}
          <h3 className="send-heading text-14">Find a teammate</h3>
          <input className="control send-filter full-width border-box pad-2-3" aria-label="Find a teammate" value={filter} onChange={(e) => setFilter(e.target.value)} />
          <ul className="stack-list send-choices gap-half scroll-y">
            {shown.map((p) => (
              <li key={p.id}>
                <label className="row gap-2 pointer rounded-sm pad-2">
                  <input type="radio" name="send-to" checked={choice?.receiver.key === `person:${p.id}`} onChange={() => choose({ recipient_id: p.id, name: p.name, key: `person:${p.id}` })} />
                  <span>{p.name}</span>
                </label>
              </li>
            ))}
          </ul>
        </>
      )}
      {problem ? <p role="alert" className="files-problem text-vor text-13">{problem}</p> : null}
      <p className="files-quiet quiet text-13">People accept before accessing a file. Transfers expire after seven days; your original stays in My Files.</p>
    </Dialog>
  );
}
