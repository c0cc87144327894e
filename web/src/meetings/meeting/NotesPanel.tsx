// The notes an agent writes from the transcript after the meeting, with their
// action items to make into tasks and a follow-up meeting to schedule.
import { useEffect, useId, useState } from "react";
import { Link, useNavigate } from "react-router";
import { ApiError, apiPost, apiPut } from "../../app/api/index.js";
import { clock, every } from "../../app/api/clock.js";
import { RichText } from "../../app/markdown/index.js";
import { Button } from "../../app/ui/index.js";
import type { Meeting } from "../types.js";
import { actionLine, actionsHeading, followUpAgenda, followUpTitle, madeText, makeTasksLabel } from "./texts.js";

export const NOTES_POLL_MS = 15_000;
/** How long after the end the page waits for the writer to start before it says none were written. */
export const NOTES_GRACE_MS = 60_000;

export interface NotesPanelProps {
  meeting: Meeting;
  mayWork: boolean;
  /** The workspace path, "/p/" and its reference. */
  base: string;
  project: string;
  scopeQuery: string;
  reload(): void;
}

/** Whether the page is still waiting for notes: being written, or just ended with nothing said yet. */
export function notesPending(m: Meeting, now: number): boolean {
  if (m.notes_state === "writing") return true;
  return !m.notes && !m.notes_state && !!m.ended_at && now - Date.parse(m.ended_at) < NOTES_GRACE_MS;
}

async function copy(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

export function NotesPanel({ meeting: m, mayWork, base, project, scopeQuery, reload }: NotesPanelProps) {
  const navigate = useNavigate();
  const id = useId();
  const actions = m.actions ?? [];
  const [ticked, setTicked] = useState<boolean[]>(() => actions.map(() => true));
  const [busy, setBusy] = useState<null | "tasks" | "write" | "follow">(null);
  const [note, setNote] = useState<{ ok: boolean; text: string } | null>(null);
  const [, setTick] = useState(0);
  const pending = notesPending(m, clock().now());

  useEffect(() => setTicked(actions.map(() => true)), [m.notes, actions.length]); // eslint-disable-line react-hooks/exhaustive-deps
  // While the notes are on their way, look again every 15 seconds (and once the grace after the end is over).
  useEffect(() => {
    if (!pending) return;
    return every(NOTES_POLL_MS, () => {
      setTick((t) => t + 1);
      reload();
    });
  }, [pending, reload]);

  const run = async (what: "tasks" | "write" | "follow", work: () => Promise<string | null>, failure: string) => {
    setBusy(what);
    setNote(null);
    try {
      const done = await work();
      if (done) setNote({ ok: true, text: done });
    } catch (e) {
      setNote({ ok: false, text: e instanceof ApiError && e.message ? e.message : failure });
    } finally {
      setBusy(null);
    }
  };

  const write = () => run("write", async () => {
    await apiPost(`/meetings/${m.id}/notes`);
    reload();
    return null;
  }, "The notes could not be written. Try again.");

  if (pending) {
    return (
      <section className="panel meeting-card" aria-labelledby={id} aria-busy="true">
        <h2 id={id}>Notes</h2>
        <p className="medium" role="status">An agent is writing the notes from the transcript…</p>
        <p className="quiet-note">This takes a minute or two. You can leave this page: the notes appear here and in the meeting chat.</p>
      </section>
    );
  }
  if (!m.notes) {
    const why = m.notes_state === "failed" ? "The notes could not be written. " + (m.notes_problem ?? "")
      : m.notes_state === "skipped" ? m.notes_problem ?? "No notes were written for this meeting." : "No notes were written for this meeting.";
    return (
      <section className="panel meeting-card" aria-labelledby={id}>
        <h2 id={id}>Notes</h2>
        <p>{why.trim()}</p>
        {mayWork ? <div><Button variant="secondary" size="sm" loading={busy === "write"} onClick={() => void write()}>Write the notes from the transcript</Button></div> : null}
        {note && !note.ok ? <p className="meetings-problem" role="alert">{note.text}</p> : null}
      </section>
    );
  }

  const chosen = ticked.map((t, i) => (t ? i : -1)).filter((i) => i >= 0);
  const makeTasks = () => run("tasks", async () => {
    const r = await apiPost<{ made: number }>(`/meetings/${m.id}/tasks`, { only: chosen });
    reload();
    return madeText(r.made);
  }, "The tasks could not be made. Try again.");
  const followUp = () => run("follow", async () => {
    try {
      const made = await apiPost<{ meeting: { id: string } }>(`/projects/${encodeURIComponent(project)}/meetings`, {
        title: followUpTitle(m.title), announce: false, ...(m.sub_project_id ? { sub_project_id: m.sub_project_id } : {}),
      });
      const agenda = followUpAgenda(m.notes ?? "", actions);
      if (agenda) await apiPut(`/meetings/${made.meeting.id}/agenda`, { agenda });
      void navigate(`${base}/meetings/${encodeURIComponent(made.meeting.id)}${scopeQuery}`);
      return null;
    } catch {
      throw new Error("follow-up");
    }
  }, "That meeting could not be made. Try again.");
  const copyNotes = async () => {
    const ok = await copy(`Notes from ${m.title}\n\n${m.notes}`);
    setNote(ok ? { ok: true, text: "The notes are copied." } : { ok: false, text: "Copying is blocked here. Select the notes and copy them." });
  };

  return (
    <section className="panel meeting-card meeting-notes" aria-labelledby={id}>
      <h2 id={id}>Notes</h2>
      <RichText className="meeting-notes-text" text={m.notes} />
      {actions.length > 0 ? (
        <div className="meeting-actions stack gap-2 border-top-line">
          <h3 className="flush text-15">{actionsHeading(actions.length)}</h3>
          <ul className="bare-list stack gap-2">
            {actions.map((a, i) => (
              <li key={i}>
                {mayWork && !m.actions_done ? (
                  <label className="meeting-check flex items-start gap-2">
                    <input type="checkbox" checked={ticked[i] ?? true} onChange={(e) => setTicked((t) => t.map((v, j) => (j === i ? e.target.checked : v)))} />
                    <span>{actionLine(a)}</span>
                  </label>
                ) : (
                  <span>{actionLine(a)}</span>
                )}
              </li>
            ))}
          </ul>
          {m.actions_done ? (
            <p>
              {"These are tasks now. "}
              <Link to={`${base}/tasks${scopeQuery}`}>Open Tasks</Link>
            </p>
          ) : mayWork ? (
            <div className="toolbar">
              <Button size="sm" disabled={chosen.length === 0} loading={busy === "tasks"} onClick={() => void makeTasks()}>{makeTasksLabel(chosen.length, actions.length)}</Button>
            </div>
          ) : null}
          <p className="quiet-note">Each goes to the person named, with its date. Whoever has a task with a date gets a reminder email the day before it is due.</p>
        </div>
      ) : null}
      <div className="toolbar">
        {mayWork ? <Button variant="secondary" size="sm" loading={busy === "follow"} onClick={() => void followUp()}>Schedule a follow-up</Button> : null}
        <Button variant="ghost" size="sm" onClick={() => void copyNotes()}>Copy the notes</Button>
        {mayWork && !m.actions_done ? <Button variant="ghost" size="sm" loading={busy === "write"} onClick={() => void write()}>Write them again</Button> : null}
      </div>
      {note ? <p role={note.ok ? "status" : "alert"} className={note.ok ? "quiet-note" : "meetings-problem"}>{note.text}</p> : null}
    </section>
  );
}
