import { useState } from "react";
import { ApiError, apiPost } from "../../app/api/index.js";
import { Button } from "../../app/ui/index.js";
import { toLocalValue } from "./meetingForm.js";
import { shortDateTime } from "./times.js";

interface Suggestions {
  slots: string[];
  calendars: string[];
  no_calendar: string[];
}

/** "Checked against the calendars of …" and "… has/have no calendar connected, …". */
export function sourcesLine(s: Pick<Suggestions, "calendars" | "no_calendar">): string {
  const parts: string[] = [];
  if (s.calendars.length > 0) parts.push("Checked against the calendars of " + s.calendars.join(", ") + ". ");
  if (s.no_calendar.length > 0) {
    parts.push(s.no_calendar.join(", ") + (s.no_calendar.length === 1 ? " has" : " have") + " no calendar connected, so only working hours were used.");
  }
  return parts.join("").trim();
}

export function TimeSuggestion({ project, people, onPick }: { project: string; people: readonly string[]; onPick(value: string): void }) {
  const [busy, setBusy] = useState(false);
  const [answer, setAnswer] = useState<Suggestions | null>(null);
  const [problem, setProblem] = useState<string | null>(null);

  const ask = async () => {
    setBusy(true);
    setProblem(null);
    try {
      setAnswer(await apiPost<Suggestions>(`/projects/${encodeURIComponent(project)}/meetings/suggest`, { user_ids: people, minutes: 30 }));
    } catch (e) {
      setAnswer(null);
      setProblem(e instanceof ApiError && e.message ? e.message : "No times could be suggested. Try again.");
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="stack items-start gap-2 bg-subtle rounded-lg pad-3">
      <p>
        <strong>Not sure when?</strong>
        {" Find a time inside everyone's working day."}
      </p>
      <Button variant="secondary" size="sm" loading={busy} onClick={() => void ask()}>Suggest a time</Button>
      {answer ? (
        answer.slots.length === 0 ? (
          <p className="quiet-note">No 30-minute time in the next week suits everyone. Try fewer people.</p>
        ) : (
          <div className="button-row gap-1">
            {answer.slots.map((slot) => (
              <Button key={slot} variant="ghost" size="sm" onClick={() => onPick(toLocalValue(Date.parse(slot)))}>{shortDateTime(slot)}</Button>
            ))}
          </div>
        )
      ) : null}
      {answer && sourcesLine(answer) ? <p className="quiet-note">{sourcesLine(answer)}</p> : null}
      {problem ? <p className="meetings-problem" role="alert">{problem}</p> : null}
    </div>
  );
}
