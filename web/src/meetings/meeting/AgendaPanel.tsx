import { useId, useState } from "react";
import { ApiError, apiPut } from "../../app/api/index.js";
import { Button } from "../../app/ui/index.js";

export interface AgendaPanelProps {
  meetingId: string;
  agenda: string;
  mayWork: boolean;
  onSaved(agenda: string): void;
}

const PLACEHOLDER = "Where the launch stands\nWho writes the announcement\nWhat we decide by Friday";

/** What the meeting is for: editable by people who work here, read-only for others once set. */
export function AgendaPanel({ meetingId, agenda, mayWork, onSaved }: AgendaPanelProps) {
  const [text, setText] = useState(agenda);
  const [saved, setSaved] = useState(agenda);
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<{ ok: boolean; text: string } | null>(null);
  const id = useId();
  if (!mayWork) {
    if (!agenda.trim()) return null;
    return (
      <section className="panel meeting-card" aria-labelledby={id}>
        <h2 id={id}>Agenda</h2>
        <p className="pre-wrap break-anywhere">{agenda}</p>
      </section>
    );
  }
  const rows = Math.min(8, Math.max(3, text.split("\n").length));
  const save = async () => {
    setBusy(true);
    setNote(null);
    try {
      await apiPut(`/meetings/${meetingId}/agenda`, { agenda: text });
      setSaved(text);
      onSaved(text);
      setNote({ ok: true, text: "Agenda saved." });
    } catch (e) {
      setNote({ ok: false, text: e instanceof ApiError && e.message ? e.message : "That did not save. Try again." });
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="panel meeting-card" aria-labelledby={id}>
      <h2 id={id}>Agenda</h2>
      <label className="quiet-note" htmlFor={id + "-text"}>What this meeting is for, one point a line. Everyone sees it, and the notes afterwards follow it.</label>
      <textarea id={id + "-text"} className="field-input meeting-agenda-input" rows={rows} maxLength={4000} placeholder={PLACEHOLDER}
        value={text} onChange={(e) => { setText(e.target.value); setNote(null); }} />
      <div className="toolbar">
        <Button variant="secondary" size="sm" disabled={text === saved} loading={busy} onClick={() => void save()}>Save agenda</Button>
        {note ? <span role={note.ok ? "status" : "alert"} className={note.ok ? "quiet-note" : "meetings-problem"}>{note.text}</span> : null}
      </div>
    </section>
  );
}
