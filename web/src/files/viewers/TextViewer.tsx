// Text files in a full-window dialog: read, rendered Markdown, editing with a
// whole-text save, and earlier versions kept by the service.
import { History, Pencil } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { apiPost, apiPut, apiRequest, ApiError } from "../../app/api/index.js";
import { formatFullDateTime, formatShortDateTime } from "../../app/format/index.js";
import { RichText } from "../../app/markdown/index.js";
import { DisplayName, safeName } from "../../app/names/index.js";
import { Button, Dialog } from "../../app/ui/index.js";
import { FileDownload } from "./FileDownload.js";
import { ViewerFrame } from "./ViewerFrame.js";

export interface FileText {
  name: string;
  text: string;
  can_edit: boolean;
  versions: { id: string; replaced_at: string; replaced_by_name: string | null; bytes: number }[];
}

export interface TextViewerProps {
  fileId: string;
  url?: string | null;
  onClose(): void;
  onChanged?(): void;
  feedbackAction?: ReactNode;
  headerAction?: ReactNode;
}

const isMarkdown = (name: string) => /\.(md|markdown)$/i.test(name);
const message = (e: unknown, fallback: string) => (e instanceof ApiError && e.message ? e.message : fallback);
export const versionSize = (bytes: number) => `${Math.max(1, Math.round(bytes / 1024))} KB`;

export default function TextViewer({ fileId, url, onClose, onChanged, feedbackAction, headerAction }: TextViewerProps) {
  const [file, setFile] = useState<FileText | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [mode, setMode] = useState<"rendered" | "plain">("rendered");
  const [showVersions, setShowVersions] = useState(false);
  const [draft, setDraft] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<string | null>(null);
  const [leaving, setLeaving] = useState(false);
  const loads = useRef(0);

  const load = useCallback(() => {
    const n = ++loads.current;
    apiRequest<FileText>(`/files/${encodeURIComponent(fileId)}/text`, { cache: "no-store" }).then(
      (f) => n === loads.current && (setFile(f), setFailure(null)),
      (e: unknown) => n === loads.current && setFailure(message(e, "That file could not be opened.")),
    );
  }, [fileId]);
  useEffect(load, [load]);

  const changed = draft !== null && file !== null && draft !== file.text;
  const close = () => (changed ? setLeaving(true) : onClose());

  const save = async () => {
    if (draft === null) return;
    setBusy(true);
    try {
      await apiPut(`/files/${encodeURIComponent(fileId)}/text`, { text: draft });
      setDraft(null);
      setNote("Saved. The version before is kept, under Versions.");
      load();
      onChanged?.();
    } catch (e) {
      setNote(message(e, "That did not save. Try again."));
    } finally {
      setBusy(false);
    }
  };

  const restore = async (version: string) => {
    setBusy(true);
    try {
      await apiPost(`/files/${encodeURIComponent(fileId)}/versions/${encodeURIComponent(version)}/restore`, {});
      setNote("Brought back. What it held until now is kept as a version too.");
      load();
      onChanged?.();
    } catch (e) {
      setNote(message(e, "That version could not be brought back."));
    } finally {
      setBusy(false);
    }
  };

  const name = file?.name ?? "";
  const markdown = isMarkdown(name);
  const actions = (
    <>
      {headerAction}
      {feedbackAction}
      {file && file.versions.length > 0 ? (
        <button type="button" className="files-button font-inherit inline-row gap-2 pointer bg-surface rounded-md pad-x-3 ink text-14 semibold nowrap no-underline" aria-pressed={showVersions} onClick={() => setShowVersions((v) => !v)}>
          <History size={16} aria-hidden /> Versions
        </button>
      ) : null}
      {file?.can_edit && draft === null ? (
        <button type="button" className="files-button font-inherit inline-row gap-2 pointer bg-surface rounded-md pad-x-3 ink text-14 semibold nowrap no-underline" onClick={() => setDraft(file.text)}>
          <Pencil size={16} aria-hidden /> Edit
        </button>
      ) : null}
      {url && draft === null && file ? <FileDownload url={url} name={name} /> : null}
    </>
  );

  return (
    <ViewerFrame label={safeName(name) || "A file"} title={file ? <DisplayName name={name} /> : failure ? "A file" : "Opening…"} actions={actions} onClose={close}>
      {note ? <p className="viewer-note rounded-sm pad-2-3 bg-marmalade-tint ink text-14" role="status">{note}</p> : null}
      {!file && !failure ? <p className="viewer-status quiet text-center">Opening the file…</p> : null}
      {failure && !file ? <p className="viewer-status quiet text-center" role="alert">{failure}</p> : null}
      {file ? (
        <div className="text-viewer flex gap-4">
          <div className="grow min-w-0">
            {draft !== null ? (
              <div className="text-edit stack gap-2">
                <textarea className="control pad-3" aria-label={`Edit ${safeName(name)}`} spellCheck={markdown} value={draft} onChange={(e) => setDraft(e.target.value)} />
                <div className="text-edit-actions flex gap-2">
                  <Button variant="secondary" onClick={() => setDraft(null)} disabled={busy}>Cancel</Button>
                  <Button onClick={() => void save()} disabled={!changed || busy} loading={busy}>Save</Button>
                </div>
              </div>
            ) : (
              <>
                {markdown ? (
                  <div className="text-modes inline-flex gap-half bg-subtle rounded-md" role="group" aria-label="How to show it">
                    <button className="pointer rounded-sm ink" type="button" aria-pressed={mode === "rendered"} onClick={() => setMode("rendered")}>Rendered</button>
                    <button className="pointer rounded-sm ink" type="button" aria-pressed={mode === "plain"} onClick={() => setMode("plain")}>Plain text</button>
                  </div>
                ) : null}
                {markdown && mode === "rendered" ? <RichText text={file.text} className="bg-surface rounded-md pad-3" /> : <pre className="text-plain flush bg-surface rounded-md pad-3 pre-wrap text-14">{file.text}</pre>}
              </>
            )}
          </div>
          {showVersions ? (
            <aside className="text-versions" aria-label="Earlier versions">
              <h3 className="text-14">Earlier versions</h3>
              <ul className="bare-list stack gap-2">
                {file.versions.map((v) => (
                  <li className="stack gap-half border-line rounded-sm pad-2 text-13" key={v.id}>
                    <span title={formatFullDateTime(v.replaced_at)}>Until {formatShortDateTime(v.replaced_at)}</span>
                    <span className="quiet">
                      {v.replaced_by_name ? `Changed by ${v.replaced_by_name}` : "Changed"}, {versionSize(v.bytes)}
                    </span>
                    {file.can_edit ? (
                      <button type="button" className="text-button files-link-button inline-row gap-1" disabled={busy} onClick={() => void restore(v.id)}>Bring back</button>
                    ) : null}
                  </li>
                ))}
              </ul>
            </aside>
          ) : null}
        </div>
      ) : null}
      {leaving ? (
        <Dialog alert
          title="Leave without saving?"
          onClose={() => setLeaving(false)}
          compact
          actions={
            <>
              <Button variant="secondary" onClick={() => setLeaving(false)}>Keep editing</Button>
              <Button onClick={onClose}>Leave</Button>
            </>
          }
        >
          <p>Your changes to this file are not saved yet.</p>
        </Dialog>
      ) : null}
    </ViewerFrame>
  );
}
