// The meetings of a workspace (or one Space) for me: going on now, coming up by
// day, and past ones; starting one now or scheduling one.
import { useMemo, useState } from "react";
import { Link, useNavigate, useSearchParams } from "react-router";
import { useAuth } from "../../app/accounts/index.js";
import { apiRequest, useApiData } from "../../app/api/index.js";
import { workspaceRef } from "../../app/chrome/index.js";
import { useRealtime } from "../../app/realtime/index.js";
import { Button, Spinner } from "../../app/ui/index.js";
import { useProject } from "../../workspaces/index.js";
import type { Meeting, MeetingsList, TeamPerson } from "../types.js";
import { FaceStack } from "./FaceStack.js";
import { MeetingDialog } from "./MeetingDialog.js";
import {
  dayKey, formatMeetingTime, isOpen, longDate, meetingDayLabel, people, shortDateTime, startedAgoLabel, startsInLabel,
} from "./times.js";
import { useClock } from "./useClock.js";
import "./meetings.css";

interface Day {
  key: string;
  first: string;
  meetings: Meeting[];
}

/** Scheduled meetings grouped by local day, in order of arrival. */
export function scheduledDays(coming: readonly Meeting[]): Day[] {
  const days: Day[] = [];
  const sorted = coming.filter((m) => !m.started_at && m.scheduled_for).sort((a, b) => Date.parse(a.scheduled_for!) - Date.parse(b.scheduled_for!));
  for (const m of sorted) {
    const key = dayKey(m.scheduled_for!);
    const day = days[days.length - 1];
    if (day?.key === key) day.meetings.push(m);
    else days.push({ key, first: m.scheduled_for!, meetings: [m] });
  }
  return days;
}

/** "42 min, 3 people", or "Nobody joined". */
export function pastLine(m: Meeting): string {
  if (!m.started_at || m.attendees === 0) return "Nobody joined";
  const end = m.ended_at ? Date.parse(m.ended_at) : Date.parse(m.started_at);
  const minutes = Math.max(1, Math.round((end - Date.parse(m.started_at)) / 60_000));
  return `${minutes} min, ${people(m.attendees)}`;
}

export function MeetingsPage() {
  const { view } = useProject();
  const { state } = useAuth();
  const meId = state.status === "signedIn" ? state.me.id : null;
  const [params] = useSearchParams();
  const scope = params.get("scope");
  const navigate = useNavigate();
  const key = encodeURIComponent(view.project.short_id);
  const ref = workspaceRef(view.project);
  const query = scope ? `&scope=${encodeURIComponent(scope)}` : "";
  const list = useApiData(() => apiRequest<MeetingsList>(`/projects/${key}/meetings?view=mine${query}`), [key, query]);
  const [dialog, setDialog] = useState<"now" | "schedule" | null>(null);
  const team = useApiData(
    () => (dialog ? apiRequest<{ members: TeamPerson[] }>(`/projects/${key}/people${scope && scope !== "all" && scope !== "main" ? `?scope=${encodeURIComponent(scope)}` : ""}`) : Promise.resolve({ members: [] })),
    [key, scope, dialog !== null],
  );
  const [showPast, setShowPast] = useState(false);
  const now = useClock(15_000);
  useRealtime((frame) => {
    if (frame.type.startsWith("meeting.") || frame.type === "connected") list.reload();
  });
  const scopeQuery = scope ? `?scope=${encodeURIComponent(scope)}` : "";
  const pageOf = (m: Meeting) => `/p/${ref}/meetings/${encodeURIComponent(m.id)}${scopeQuery}`;
  const space = scope && scope !== "all" && scope !== "main" ? scope : null;

  const data = list.data;
  const going = useMemo(() => (data?.coming ?? []).filter((m) => m.started_at || !m.scheduled_for), [data]);
  const days = useMemo(() => scheduledDays(data?.coming ?? []), [data]);

  if (list.loading && !data) return <div className="page-column border-box"><Spinner label="Loading meetings" /></div>;
  if (list.error && !data) return <div className="page-column border-box"><p className="meetings-problem" role="alert">{list.error.message}</p></div>;
  const d = data!;
  const faces = (m: Meeting) => d.people[m.id] ?? [];

  return (
    <div className="page-column border-box">
      <header className="screen-head meetings-head">
        <div>
          <h1>Meetings</h1>
          <p className="quiet-note">Your calls and meetings. Each keeps its own chat, and its notes afterwards.</p>
        </div>
        {d.on && d.can_start ? (
          <div className="flex gap-2">
            <Button onClick={() => setDialog("now")}>Start now</Button>
            <Button variant="secondary" onClick={() => setDialog("schedule")}>Schedule</Button>
          </div>
        ) : null}
      </header>
      {!d.on ? <p className="flush rounded-lg pad-3-4 bg-marmalade-tint text-marmalade">Video meetings are not switched on for Vorpin yet. They will appear here as soon as they are.</p> : null}
      {d.on && !d.can_start ? <p className="flush rounded-lg pad-3-4 bg-marmalade-tint text-marmalade">You can watch and listen in meetings, but only members can start one.</p> : null}

      {going.length > 0 ? (
        <section className="meetings-section" aria-labelledby="meetings-going">
          <h2 id="meetings-going">Going now</h2>
          <ul className="card bare-list clip">
            {going.map((m) => (
              <li key={m.id} className="list-row meeting-row pad-3-4 meeting-row-live">
                <span className={m.started_at ? "meeting-state no-shrink bg-subtle rounded-pill text-13 semibold bg-vor text-white" : "meeting-state no-shrink bg-subtle rounded-pill text-13 semibold"}>{m.started_at ? "Live" : "Open"}</span>
                <div className="meeting-row-text stack gap-half min-w-0">
                  <Link to={pageOf(m)} className="meeting-row-title hover-underline ink medium break-anywhere no-underline">{m.title}</Link>
                  <span className="quiet-note">
                    {m.started_at ? startedAgoLabel(Date.parse(m.started_at), now) : "Waiting for people. Set up by " + (m.creator_name ?? "someone")}
                  </span>
                </div>
                <FaceStack people={faces(m)} />
                <Link className="button button-primary button-sm" to={pageOf(m)}>Join</Link>
              </li>
            ))}
          </ul>
        </section>
      ) : null}

      {days.map((day) => (
        <section key={day.key} className="meetings-section" aria-label={meetingDayLabel(day.first, now)}>
          <h2>
            {meetingDayLabel(day.first, now)} <span className="quiet-note meetings-date">{longDate(day.first)}</span>
          </h2>
          <ul className="card bare-list clip">
            {day.meetings.map((m) => {
              const start = Date.parse(m.scheduled_for!);
              const open = isOpen(m, now);
              return (
                <li key={m.id} className={open ? "list-row meeting-row pad-3-4 meeting-row-open bg-ok-tint" : "list-row meeting-row pad-3-4"}>
                  <span className="meeting-time stack gap-half no-shrink">
                    <strong>{formatMeetingTime(start)}</strong>
                    <span className="quiet-note">{startsInLabel(start, now)}</span>
                  </span>
                  <div className="meeting-row-text stack gap-half min-w-0">
                    <Link to={pageOf(m)} className="meeting-row-title hover-underline ink medium break-anywhere no-underline">{m.title}</Link>
                    <span className="quiet-note">{"Set up by " + (m.creator_name ?? "someone")}</span>
                  </div>
                  <FaceStack people={faces(m)} />
                  {open ? <Link className="button button-primary button-sm" to={pageOf(m)}>Join</Link> : null}
                </li>
              );
            })}
          </ul>
        </section>
      ))}

      {going.length === 0 && days.length === 0 ? (
        <section className="empty-state meetings-empty rounded-xl">
          <h2 className="empty-state-title">Nothing coming up</h2>
          <p className="quiet-note">{`Meetings you set up or are asked to, and calls you are in, show here. Up to ${d.limit} people can be in one at a time on this plan.`}</p>
        </section>
      ) : null}

      {d.past.length > 0 ? (
        <section className="meetings-section meetings-past">
          <h2>
            <button type="button" className="text-button meetings-past-toggle color-inherit" aria-expanded={showPast} onClick={() => setShowPast((v) => !v)}>
              {"Past meetings "}({d.past.length})
            </button>
          </h2>
          {showPast ? (
            <ul className="card bare-list clip">
              {d.past.map((m) => (
                <li key={m.id} className="list-row meeting-row pad-3-4">
                  <span className="meeting-time stack gap-half no-shrink quiet-note">{shortDateTime(m.started_at ?? m.created_at)}</span>
                  <div className="meeting-row-text stack gap-half min-w-0">
                    <Link to={pageOf(m)} className="meeting-row-title hover-underline ink medium break-anywhere no-underline">{m.title}</Link>
                    <span className="quiet-note">{pastLine(m)}</span>
                  </div>
                  {m.notes ? <Link to={pageOf(m)} className="ink medium">Notes</Link> : null}
                </li>
              ))}
            </ul>
          ) : null}
        </section>
      ) : null}

      {dialog ? (
        <MeetingDialog
          mode={dialog}
          project={view.project.short_id}
          space={space}
          team={team.data?.members ?? []}
          meId={meId}
          recordingAvailable={d.recording_available}
          onClose={() => setDialog(null)}
          onMade={(m) => void navigate(pageOf(m))}
        />
      ) : null}
    </div>
  );
}
