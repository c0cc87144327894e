// "Import tasks": where from, choose file, preview with column matching, done.
// Nothing is made before the preview's import button.
import { useRef, useState } from "react";
import { apiPost } from "../../app/api/request.js";
import { Button, Dialog, Spinner, useToast } from "../../app/ui/index.js";
import { errorText } from "../detail/useSaveState.js";
import { useTasks } from "../provider/TasksProvider.js";
import {
  doneLines, IMPORT_SOURCES, importButton, importedToast, MAPPING_FIELDS, previewNotices, rowsLine, sampleDay,
  type ImportMapping, type ImportPreview, type ImportResult, type ImportSource,
} from "./importTexts.js";
import { ImportFileError, readImportFile, type ImportTable } from "./readImportFile.js";
import "./taskImport.css";

const STEPS = ["Where from", "Choose file", "Preview", "Done"];
const enc = encodeURIComponent;

export function ImportDialog({ onClose }: { onClose(): void }) {
  const { projectKey, reload } = useTasks();
  const toast = useToast();
  const [step, setStep] = useState(0);
  const [source, setSource] = useState<ImportSource | null>(null);
  const [table, setTable] = useState<ImportTable | null>(null);
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [makeStages, setMakeStages] = useState(true);
  const [makeLabels, setMakeLabels] = useState(true);
  const [result, setResult] = useState<ImportResult | null>(null);
  const asked = useRef(0);
  const fileInput = useRef<HTMLInputElement>(null);

  const ask = async (text: string, mapping?: ImportMapping) => {
    const n = ++asked.current;
    setBusy(true);
    setError(null);
    try {
      const answer = await apiPost<ImportPreview>(`/projects/${enc(projectKey)}/import/preview`, mapping ? { csv: text, mapping } : { csv: text });
      if (n !== asked.current) return false;
      setPreview(answer);
      return true;
    } catch (e) {
      if (n === asked.current) setError(errorText(e, "That file could not be read. Try again."));
      return false;
    } finally {
      if (n === asked.current) setBusy(false);
    }
  };

  const choose = async (file: File | undefined) => {
    if (!file) return;
    setError(null);
    setBusy(true);
    let read: ImportTable;
    try {
      read = await readImportFile(file);
    } catch (e) {
      setBusy(false);
      setError(e instanceof ImportFileError ? e.message : "That file could not be read. Try again.");
      return;
    } finally {
      if (fileInput.current) fileInput.current.value = "";
    }
    setTable(read);
    if (await ask(read.text)) setStep(2);
  };

  const remap = (key: keyof ImportMapping, column: string) => {
    if (!preview || !table) return;
    const mapping = { ...preview.mapping, [key]: column === "" ? null : column };
    setPreview({ ...preview, mapping });
    void ask(table.text, mapping);
  };

  const run = async () => {
    if (!preview || !table) return;
    setBusy(true);
    setError(null);
    try {
      const done = await apiPost<ImportResult>(`/projects/${enc(projectKey)}/import`, {
        csv: table.text, mapping: preview.mapping, create_stages: makeStages, create_labels: makeLabels,
      });
      setResult(done);
      setStep(3);
      reload();
      toast(importedToast(done.created));
    } catch (e) {
      setError(errorText(e, "The import did not work, and no tasks were added. Try again."));
    } finally {
      setBusy(false);
    }
  };

  const back = () => {
    setError(null);
    if (step === 2) {
      asked.current++;
      setPreview(null);
      setTable(null);
      setBusy(false);
    }
    setStep(step - 1);
  };

  const willCreate = preview ? preview.will_create ?? preview.rows : 0;
  const actions = (
    <>
      {step === 1 || step === 2 ? <Button variant="secondary" onClick={back}>Back</Button> : null}
      {step < 3 ? <Button variant="secondary" onClick={onClose}>Cancel</Button> : <Button onClick={onClose}>Done</Button>}
      {step === 2 ? <Button disabled={busy || willCreate === 0} onClick={() => void run()}>{importButton(willCreate)}</Button> : null}
    </>
  );

  return (
    <Dialog title="Import tasks" onClose={onClose} actions={actions}>
      <ol className="import-steps flex wrap border-bottom-line quiet text-13" aria-label="Import steps">
        {STEPS.map((s, i) => (
          <li key={s} className={i < step ? "is-done" : i === step ? "is-current" : undefined} aria-current={i === step ? "step" : undefined}>
            {i < step ? "✓ " : ""}
            {s}
          </li>
        ))}
      </ol>
      {step === 0 ? (
        <div className="import-sources grid gap-2">
          {IMPORT_SOURCES.map((s) => (
            <button key={s.key} type="button" className="tile import-source rounded-lg font-inherit pointer ink text-14 semibold" onClick={() => { setSource(s); setStep(1); }}>
              {s.name}
            </button>
          ))}
        </div>
      ) : null}
      {step === 1 && source ? (
        <div className="import-choose">
          <h3 className="text-15">{source.name}</h3>
          <p>{source.how}</p>
          <input
            ref={fileInput}
            type="file"
            hidden
            accept=".csv,text/csv,.txt,.zip,application/zip"
            aria-label={source.key === "notion" ? "Choose the .zip or CSV" : "Choose the CSV file"}
            onChange={(e) => void choose(e.target.files?.[0])}
          />
          <Button disabled={busy} onClick={() => fileInput.current?.click()}>
            {source.key === "notion" ? "Choose the .zip or CSV" : "Choose the CSV file"}
          </Button>
          {busy ? <Spinner label="Reading the file" /> : null}
          <p className="task-quiet text-13">Up to 6 MB and 500 rows at a time. The tasks go into this workspace.</p>
        </div>
      ) : null}
      {step === 2 && preview && table ? <PreviewStep file={table.name} preview={preview} remap={remap}
        makeStages={makeStages} setMakeStages={setMakeStages} makeLabels={makeLabels} setMakeLabels={setMakeLabels} busy={busy} /> : null}
      {step === 3 && result ? (
        <div className="import-done">
          {doneLines(result).map((l) => <p key={l}><strong>{l}</strong></p>)}
          <p>They are on the lists now. Each one can be changed or archived like any other task.</p>
        </div>
      ) : null}
      {error ? <p className="import-error text-marmalade semibold" role="alert">{error}</p> : null}
    </Dialog>
  );
}

interface PreviewProps {
  file: string;
  preview: ImportPreview;
  remap(key: keyof ImportMapping, column: string): void;
  makeStages: boolean;
  setMakeStages(v: boolean): void;
  makeLabels: boolean;
  setMakeLabels(v: boolean): void;
  busy: boolean;
}

function PreviewStep({ file, preview, remap, makeStages, setMakeStages, makeLabels, setMakeLabels, busy }: PreviewProps) {
  return (
    <div className="import-preview" aria-busy={busy}>
      <p>{rowsLine(file, preview)}</p>
      <h3 className="text-15">Match the columns</h3>
      <div className="import-mapping grid full-width">
        {MAPPING_FIELDS.map(([key, label]) => (
          <label key={key} className="task-select inline-row gap-1-5 quiet text-13">
            <span>{label}</span>
            <select value={preview.mapping[key] ?? ""} onChange={(e) => remap(key, e.target.value)}>
              <option value="">Not in the file</option>
              {preview.headers.map((h) => <option key={h} value={h}>{h}</option>)}
            </select>
          </label>
        ))}
      </div>
      <h3 className="text-15">The first tasks</h3>
      <ul className="import-sample">
        {preview.sample.map((t, i) => (
          <li key={i}>
            <span className="import-sample-title semibold">{t.title}</span>
            {t.done ? <span className="task-badge inline-row justify-center rounded-pill bg-vor text-white text-12">Done</span> : null}
            {t.priority === "high" ? <span className="task-badge inline-row justify-center rounded-pill bg-vor text-white text-12">High</span> : null}
            {t.due ? <span className="task-quiet text-13">{sampleDay(t.due)}</span> : null}
            {t.labels.map((l) => <span key={l} className="task-label">{l}</span>)}
          </li>
        ))}
      </ul>
      {previewNotices(preview).map((n) => <p key={n} className="import-notice rounded-sm bg-marmalade-tint text-marmalade text-13">{n}</p>)}
      {preview.missing_stages.length > 0 ? (
        <label className="task-check inline-row row gap-2 text-14">
          <input type="checkbox" checked={makeStages} onChange={(e) => setMakeStages(e.target.checked)} />
          {"Make the stages this workspace does not have: " + preview.missing_stages.join(", ") + ". Otherwise those tasks go in the first stage."}
        </label>
      ) : null}
      {preview.new_labels.length > 0 ? (
        <label className="task-check inline-row row gap-2 text-14">
          <input type="checkbox" checked={makeLabels} onChange={(e) => setMakeLabels(e.target.checked)} />
          {"Make the labels this workspace does not have: " + preview.new_labels.join(", ") + "."}
        </label>
      ) : null}
    </div>
  );
}
