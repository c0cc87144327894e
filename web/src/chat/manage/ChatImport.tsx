// "Import a conversation": a preview of an export, then the import of exactly what was previewed.
import { useState } from "react";
import { ApiError } from "../../app/api/errors.js";
import { apiPost } from "../../app/api/request.js";
import { Button } from "../../app/ui/Button.js";
import { Dialog } from "../../app/ui/Dialog.js";
import { TextField } from "../../app/ui/TextField.js";
import type { Conversation } from "../types.js";
import { readImportFile, type ImportFormat } from "./importRules.js";

interface Preview {
  count: number;
  people: { user_id: string; name: string }[];
  warnings: string[];
  sample: { source_id: string; author: string; at: string; body: string }[];
}

const NOTES: Record<ImportFormat, string> = {
  slack: "Choose a Slack export ZIP containing users.json and channel message JSON files.",
  teams: "Choose exported Microsoft Graph messages: a JSON array or an object containing a value array.",
};

const failure = (e: unknown, fallback: string) => (e instanceof ApiError && e.status !== 0 ? e.message : fallback);

export function ChatImport({ chat, title, onClose, onImported }: { chat: Conversation; title: string; onClose(): void; onImported(): void }) {
  const [format, setFormat] = useState<ImportFormat>("slack");
  const [source, setSource] = useState("");
  const [file, setFile] = useState<File | null>(null);
  const [preview, setPreview] = useState<{ data: Preview; base64: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const path = `/conversations/${encodeURIComponent(chat.id)}`;

  // Any change of what would be imported needs a new preview.
  const changed = () => {
    setPreview(null);
    setError(null);
  };
  const runPreview = async () => {
    if (!file || !source.trim()) return;
    setBusy(true);
    setError(null);
    const read = await readImportFile(file, format);
    if ("error" in read) {
      setError(read.error);
      setBusy(false);
      return;
    }
    try {
      const data = await apiPost<Preview>(`${path}/import-preview`, { format, source_name: source.trim(), file: read.base64 });
      setPreview({ data, base64: read.base64 });
    } catch (e) {
      setError(failure(e, "Could not preview this export."));
    } finally {
      setBusy(false);
    }
  };
  const runImport = async () => {
    if (!preview) return;
    setBusy(true);
    setError(null);
    try {
      await apiPost(`${path}/import`, {
        format, source_name: source.trim(), file: preview.base64, audience: preview.data.people.map((p) => p.user_id), confirm: true,
      });
      onImported();
    } catch (e) {
      setError(failure(e, "Could not import these messages."));
      setBusy(false);
    }
  };

  return (
    <Dialog title="Import a conversation" onClose={onClose}
      actions={preview ? (
        <Button loading={busy} disabled={busy || preview.data.count === 0} onClick={() => void runImport()}>{`Import ${preview.data.count} messages`}</Button>
      ) : (
        <Button loading={busy} disabled={busy || !file || !source.trim()} onClick={() => void runPreview()}>Preview import</Button>
      )}>
      <p className="quiet text-13">{`Import into ${title}. Everyone in this private chat can read the imported history. Only import conversations you are authorised to share with these people.`}</p>
      <div className="personal-tabs flex gap-1-5" role="group" aria-label="Export format">
        {(["slack", "teams"] as const).map((f) => (
          <button key={f} type="button" className="chat-filter font-inherit inline-row gap-1-5 pointer border-line rounded-pill color-inherit text-13" aria-pressed={format === f} onClick={() => {
            setFormat(f);
            setFile(null);
            changed();
          }}>{f === "slack" ? "Slack ZIP" : "Teams JSON"}</button>
        ))}
      </div>
      <TextField label="Source workspace or team" placeholder="For example, Northstar Studio" maxLength={150} value={source}
        onChange={(e) => {
          setSource(e.target.value);
          changed();
        }} />
      <label className="chat-field stack gap-1 text-13 semibold">
        <span>Export file</span>
        <input key={format} type="file" accept={format === "slack" ? ".zip" : ".json"} onChange={(e) => {
          setFile(e.target.files?.[0] ?? null);
          changed();
        }} />
      </label>
      <p className="quiet text-13">{NOTES[format] + " Up to 5,000 messages and 12 MB per file."}</p>
      {preview ? (
        <div className="import-preview">
          <p><strong>{`Visible to ${preview.data.people.length} people`}</strong>: {preview.data.people.map((p) => p.name).join(", ")}</p>
          {preview.data.warnings.map((w) => <p key={w} className="text-marmalade text-13">{w}</p>)}
          <p className="quiet text-13">Original authors and dates are labelled inside each message. Messages are saved by your account. Repeat imports from the same named source skip messages already imported. Imports do not notify everyone or trigger watchers.</p>
          <ul className="import-sample">
            {preview.data.sample.map((m) => (
              <li key={m.source_id}><strong>{m.author}</strong> <time>{new Date(m.at).toLocaleString()}</time><p>{m.body}</p></li>
            ))}
          </ul>
        </div>
      ) : null}
      {error ? <p className="chat-dialog-error text-vor text-13" role="alert">{error}</p> : null}
    </Dialog>
  );
}
