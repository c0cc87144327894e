// "Start a meeting" and "Schedule a meeting": name, length, time and repeats,
// recording and transcript, who is asked, and a time that suits everyone.
import { useId, useState } from "react";
import { ApiError, apiPost } from "../../app/api/index.js";
import { clock } from "../../app/api/clock.js";
import { Button, Dialog, TextField } from "../../app/ui/index.js";
import type { Meeting, TeamPerson } from "../types.js";
import { canAnnounce, canSubmit, countOk, createBody, emptyForm, timeZone, type MeetingForm, type Repeat } from "./meetingForm.js";
import { PeoplePicker } from "./PeoplePicker.js";
import { TimeSuggestion } from "./TimeSuggestion.js";

export interface MeetingDialogProps {
  mode: "now" | "schedule";
  project: string;
  space: string | null;
  team: readonly TeamPerson[];
  meId: string | null;
  recordingAvailable: boolean;
  onClose(): void;
  onMade(meeting: Meeting): void;
}

const REPEATS: { value: Repeat; label: string }[] = [
  { value: "none", label: "Does not repeat" },
  { value: "daily", label: "Daily" },
  { value: "weekdays", label: "Weekdays" },
  { value: "weekly", label: "Weekly" },
  { value: "monthly", label: "Monthly" },
];

export function MeetingDialog({ mode, project, space, team, meId, recordingAvailable, onClose, onMade }: MeetingDialogProps) {
  const scheduled = mode === "schedule";
  const [form, setForm] = useState<MeetingForm>(emptyForm);
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const ids = useId();
  const set = <K extends keyof MeetingForm>(key: K, value: MeetingForm[K]) => setForm((f) => ({ ...f, [key]: value }));

  const submit = async () => {
    const made = createBody(form, scheduled, space, recordingAvailable, clock().now());
    if ("problem" in made) {
      setProblem(made.problem);
      return;
    }
    setBusy(true);
    setProblem(null);
    try {
      const answer = await apiPost<{ meeting: Meeting }>(`/projects/${encodeURIComponent(project)}/meetings`, made.body);
      onMade(answer.meeting);
    } catch (e) {
      setProblem(e instanceof ApiError && e.message ? e.message : "That did not work. Try again.");
      setBusy(false);
    }
  };

  const announceable = canAnnounce(form);
  return (
    <Dialog
      title={scheduled ? "Schedule a meeting" : "Start a meeting"}
      onClose={onClose}
      actions={
        <>
          <Button variant="ghost" onClick={onClose}>Cancel</Button>
          <Button onClick={() => void submit()} disabled={!canSubmit(form, scheduled)} loading={busy}>{scheduled ? "Schedule" : "Start"}</Button>
        </>
      }
    >
      <div className="meeting-form stack gap-3 min-w-0">
        <TextField label="Name" placeholder="For example, Monday standup" maxLength={80} value={form.title} onChange={(e) => set("title", e.target.value)} />
        <div className="field">
          <label className="field-label" htmlFor={ids + "-duration"}>Duration (minutes)</label>
          <input id={ids + "-duration"} className="field-input meeting-form-short" type="number" min={15} max={1440} step={15}
            value={form.duration} onChange={(e) => set("duration", e.target.value)} aria-describedby={ids + "-duration-note"} />
          <p className="quiet-note" id={ids + "-duration-note"}>Participants can reconnect throughout this duration if a connection drops. Ending the meeting explicitly closes it.</p>
        </div>
        {scheduled ? (
          <>
            <div className="button-row meeting-form-row gap-3">
              <div className="field">
                <label className="field-label" htmlFor={ids + "-when"}>When</label>
                <input id={ids + "-when"} className="field-input" type="datetime-local" value={form.when} onChange={(e) => set("when", e.target.value)} />
              </div>
              <div className="field">
                <label className="field-label" htmlFor={ids + "-repeat"}>Repeat</label>
                <select id={ids + "-repeat"} className="field-input" value={form.repeat} onChange={(e) => set("repeat", e.target.value as Repeat)}>
                  {REPEATS.map((r) => <option key={r.value} value={r.value}>{r.label}</option>)}
                </select>
              </div>
            </div>
            {form.repeat !== "none" ? (
              <div className="field">
                <label className="field-label" htmlFor={ids + "-count"}>Number of meetings, including the first</label>
                <input id={ids + "-count"} className="field-input meeting-form-short" type="number" min={2} max={52} step={1}
                  value={form.count} onChange={(e) => set("count", e.target.value)} aria-invalid={!countOk(form.count) || undefined} />
                <p className="quiet-note">{"Same local time in " + timeZone() + ". Up to one year ahead."}</p>
              </div>
            ) : null}
          </>
        ) : null}
        {recordingAvailable ? (
          <label className="meeting-check flex items-start gap-2">
            <input type="checkbox" checked={form.record} onChange={(e) => set("record", e.target.checked)} />
            <span>Record this meeting from the start.</span>
          </label>
        ) : null}
        <label className="meeting-check flex items-start gap-2">
          <input type="checkbox" checked={form.record || form.transcript} disabled={form.record} onChange={(e) => set("transcript", e.target.checked)} />
          <span>Keep a transcript.</span>
        </label>
        <label className="meeting-check flex items-start gap-2">
          <input type="checkbox" checked={announceable && form.announce} disabled={!announceable} onChange={(e) => set("announce", e.target.checked)} />
          <span>Post join link to the whole Space chat. Off by default; unavailable for meetings with selected people or email guests.</span>
        </label>
        <PeoplePicker team={team} meId={meId} picked={form.picked} onPicked={(ids) => set("picked", ids)} emails={form.emails} onEmails={(e) => set("emails", e)} />
        {scheduled ? (
          <>
            <label className="meeting-check flex items-start gap-2">
              <input type="checkbox" checked={form.reminder} onChange={(e) => set("reminder", e.target.checked)} />
              <span>Send invited people an email reminder ten minutes before each meeting. Requires a start more than ten minutes ahead.</span>
            </label>
            <TimeSuggestion project={project} people={form.picked} onPick={(value) => set("when", value)} />
          </>
        ) : null}
        <p className="quiet-note">Invited people receive their own invitation. A wider chat announcement requires the option above.</p>
        {problem ? <p className="meetings-problem" role="alert">{problem}</p> : null}
      </div>
    </Dialog>
  );
}
