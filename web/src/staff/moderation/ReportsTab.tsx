import { useState } from "react";
import { useApiData } from "../../app/api/index.js";
import { Button, Spinner, useToast } from "../../app/ui/index.js";
import { type ModerationReport, staffApi } from "../api.js";
import { relative } from "../format.js";
import { changeError, ConfirmDialog, LoadError, RecordDates } from "../pieces.js";

export const REASON_LABELS: Record<string, string> = {
  illegal: "Illegal", minors: "Sexual content involving someone under 18", sexual: "Sexually explicit", non_consensual: "Shared without consent",
  harassment: "Threats, harassment or hate", fraud: "Fraud or impersonation", ip: "Other people's work", malware: "Malware, hacking or spam",
  circumvention: "Getting around limits", other: "Something else",
};

const STATUSES = ["open", "actioned", "dismissed"] as const;
const ASKS: Record<string, string> = { remove_message: "Remove this message", suspend_project: "Suspend this workspace", close_author: "Close the author's account" };

export function ReportsTab() {
  const [status, setStatus] = useState<(typeof STATUSES)[number]>("open");
  const list = useApiData(() => staffApi.reports(status), [status]);
  const reports = list.data?.reports;
  return (
    <section className="staff-section grid min-w-0">
      <div className="staff-switch inline-flex wrap gap-1 border-line rounded-pill" role="group" aria-label="Reports">
        {STATUSES.map((s) => <button className="pointer rounded-pill ink" key={s} type="button" aria-pressed={status === s} onClick={() => setStatus(s)}>{s}</button>)}
      </div>
      <LoadError error={list.error} />
      {!reports ? (list.error ? null : <Spinner label="Loading" />) : reports.length === 0 ? <p className="staff-quiet quiet text-13">Nothing here.</p> : (
        <ul className="bare-list staff-cards grid">
          {reports.map((r) => <ReportCard key={r.id} r={r} onDone={list.reload} />)}
        </ul>
      )}
    </section>
  );
}

function ReportCard({ r, onDone }: { r: ModerationReport; onDone(): void }) {
  const [note, setNote] = useState("");
  const [asking, setAsking] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [context, setContext] = useState<{ id: string; author: string; body: string; deleted: boolean; reported: boolean }[] | null>(null);
  const [contextError, setContextError] = useState<string | null>(null);
  const toast = useToast();
  const message = r.target_type === "message";
  const resolve = async (action: string) => {
    try {
      await staffApi.resolve(r.id, action, note.trim());
    } catch (e) {
      throw new Error(changeError(e, "That did not work."));
    }
    toast("Done.");
    onDone();
  };
  return (
    <li className="staff-card grid gap-1-5 bg-surface border-line rounded-lg">
      <p><strong>{REASON_LABELS[r.reason] ?? r.reason}</strong></p>
      <p>{(message ? "A message" : "A workspace") + " in " + r.project_name + ", reported by " + r.reporter_name + ", " + relative(r.created_at)}</p>
      {/* Reported content is shown as text: whatever markup it holds stays inert. */}
      {message ? (
        <blockquote className="staff-reported grid gap-1 flush bg-subtle pad-2-3"><strong>{r.snapshot.author_name ?? "Unknown"}</strong><span className="pre-wrap break-anywhere">{r.snapshot.body ?? ""}</span></blockquote>
      ) : <blockquote className="staff-reported grid gap-1 flush bg-subtle pad-2-3"><span className="pre-wrap break-anywhere">{r.snapshot.name ?? r.project_name}</span></blockquote>}
      {r.note ? <p><span className="staff-quiet quiet text-13">Their note: </span><span className="pre-wrap break-anywhere">{r.note}</span></p> : null}
      <RecordDates created={r.created_at} modified={r.handled_at} />
      {r.status !== "open" ? <p className="staff-quiet quiet text-13">{r.status + (r.resolution ? ": " + r.resolution : "")}</p> : null}
      {message && !context ? (
        <Button size="sm" variant="ghost" onClick={() => staffApi.reportContext(r.id).then((c) => setContext(c.messages), (e) => setContextError(changeError(e, "That did not work.")))}>See around it</Button>
      ) : null}
      {contextError ? <p className="staff-error text-vor text-13" role="alert">{contextError}</p> : null}
      {context ? (
        <ol className="staff-context grid gap-1 flush text-13" aria-label="Around the reported message">
          {context.map((m) => (
            <li key={m.id} className={m.reported ? "is-reported" : undefined}>
              <strong>{m.author}</strong> <span className="pre-wrap break-anywhere">{m.deleted ? "(deleted)" : m.body}</span>
            </li>
          ))}
        </ol>
      ) : null}
      {r.status === "open" ? (
        <div className="grid gap-2">
          <input className="field-input" aria-label="Note for the log (optional)" placeholder="Note for the log (optional)" value={note} maxLength={500} onChange={(e) => setNote(e.target.value)} />
          <div className="toolbar gap-2">
            <Button size="sm" variant="secondary" disabled={busy} onClick={async () => {
              setBusy(true);
              try { await resolve("dismiss"); } catch (e) { toast((e as Error).message); } finally { setBusy(false); }
            }}>Dismiss</Button>
            {message ? <Button size="sm" variant="secondary" onClick={() => setAsking("remove_message")}>Remove message</Button> : null}
            <Button size="sm" variant="secondary" onClick={() => setAsking("suspend_project")}>Suspend workspace</Button>
            {message ? <Button size="sm" variant="secondary" className="staff-danger-outline" onClick={() => setAsking("close_author")}>Close author's account</Button> : null}
          </div>
        </div>
      ) : null}
      {asking ? (
        <ConfirmDialog title={ASKS[asking] + "?"} text="This is logged against your name." confirm="Yes, do it" onClose={() => setAsking(null)} onConfirm={() => resolve(asking)} />
      ) : null}
    </li>
  );
}
