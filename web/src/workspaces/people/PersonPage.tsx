import { useEffect, useState } from "react";
import { Link, useNavigate, useParams } from "react-router";
import { useAuth } from "../../app/accounts/index.js";
import { apiPost, apiRequest, clock, useApiData } from "../../app/api/index.js";
import { workspaceRef } from "../../app/chrome/index.js";
import { useRealtime } from "../../app/realtime/index.js";
import { Avatar, Button, Spinner } from "../../app/ui/index.js";
import { useProject } from "../context.js";
import { canWork, type Role, roleLabels } from "../roles.js";
import { theirTimeText } from "./rules.js";
import "../screens.css";
import "./people.css";

interface PersonDetail {
  person: { user_id: string; name: string; avatar_url: string | null; role: Role; time_zone: string | null; joined_at: string };
  open_tasks: { id: string; title: string; due_at: string | null }[];
  done_30d: number;
}

function myZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone ?? "UTC";
  } catch {
    return "UTC";
  }
}

const firstOf = (name: string) => name.trim().split(/\s+/)[0] ?? name;

/** A meeting of two, named after both, with the other person invited and no chat announcement. */
function StartMeeting({ project, base, me, them }: { project: string; base: string; me: string; them: { user_id: string; name: string } }) {
  const navigate = useNavigate();
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const start = async () => {
    setBusy(true);
    setProblem(null);
    try {
      const made = await apiPost<{ meeting: { id: string } }>(`/projects/${project}/meetings`, {
        title: `${firstOf(me)} and ${firstOf(them.name)}`, invite_user_ids: [them.user_id], announce_to_chat: false,
      });
      void navigate(`${base}/meetings/${encodeURIComponent(made.meeting.id)}`);
    } catch {
      setProblem("That meeting could not be made. Try again.");
      setBusy(false);
    }
  };
  return (
    <>
      <Button variant="secondary" loading={busy} onClick={() => void start()}>Start a meeting</Button>
      {problem ? <p className="screen-error text-vor" role="alert">{problem}</p> : null}
    </>
  );
}

/** "Late, 5 Jun" or "Due 5 Jun"; nothing without a date. */
export function taskDueText(dueAt: string | null, now: number): string {
  if (!dueAt) return "";
  const due = new Date(dueAt);
  if (Number.isNaN(due.getTime())) return "";
  const day = due.toLocaleDateString(undefined, { day: "numeric", month: "short" });
  return (due.getTime() < now ? "Late, " : "Due ") + day;
}

/** The minute, ticking while the page is open. */
function useMinute(): number {
  const [now, setNow] = useState(() => clock().now());
  useEffect(() => {
    let timer: unknown;
    const tick = () => {
      setNow(clock().now());
      timer = clock().setTimeout(tick, 60_000);
    };
    timer = clock().setTimeout(tick, 60_000);
    return () => clock().clearTimeout(timer);
  }, []);
  return now;
}

/** One member: their role, their local time and what they are working on here. */
export function PersonPage() {
  const { uid = "" } = useParams();
  const { view } = useProject();
  const { state } = useAuth();
  const { onlineIn } = useRealtime();
  const now = useMinute();
  const key = encodeURIComponent(view.project.short_id);
  const ref = workspaceRef(view.project);
  const { data, error, loading } = useApiData(() => apiRequest<PersonDetail>(`/projects/${key}/people/${encodeURIComponent(uid)}`), [key, uid]);

  if (loading && !data) {
    return (
      <div className="workspace-loading flex justify-center quiet">
        <Spinner label="Loading" />
      </div>
    );
  }
  if (error || !data) {
    return (
      <div className="page-column">
        <p>That person isn't on this workspace.</p>
        <Link to={`/p/${ref}/people`}>See the team</Link>
      </div>
    );
  }

  const { person } = data;
  const self = state.status === "signedIn" && state.me.id === person.user_id;
  const online = onlineIn(view.project.id).includes(person.user_id);
  const local = self ? null : theirTimeText(person.time_zone, myZone(), new Date(now));
  const joined = new Date(person.joined_at).toLocaleDateString(undefined, { day: "numeric", month: "long", year: "numeric" });

  return (
    <div className="page-column person-page">
      <header className="person-head flex items-start gap-4">
        <Avatar name={person.name} src={person.avatar_url} userId={person.user_id} size={72} online={online} />
        <div>
          <h1>{person.name + (self ? " (you)" : "")}</h1>
          <p className="quiet-note">
            {roleLabels[person.role] ?? person.role}
            {online ? " · Online now" : ""}
          </p>
          {local ? <p>{local}</p> : null}
          <p className="quiet-note">{"On this workspace since " + joined}</p>
          {!self && state.status === "signedIn" && canWork(view.role) && canWork(person.role) && !view.project.read_only ? (
            <div className="button-row person-actions gap-2">
              <StartMeeting project={key} base={`/p/${ref}`} me={state.me.name} them={person} />
            </div>
          ) : null}
        </div>
      </header>
      <section className="panel people-card" aria-labelledby="person-tasks">
        <h2 id="person-tasks">{self ? "Your tasks here" : "Working on"}</h2>
        {data.open_tasks.length === 0 ? (
          <p className="quiet-note">No open tasks on this workspace.</p>
        ) : (
          <ul className="stack-list task-links">
            {data.open_tasks.map((t) => (
              <li key={t.id}>
                <Link to={`/p/${ref}/tasks?task=${encodeURIComponent(t.id)}`}>{t.title}</Link>
                {t.due_at ? <span className="quiet-note">{" " + taskDueText(t.due_at, now)}</span> : null}
              </li>
            ))}
          </ul>
        )}
        {data.done_30d > 0 ? <p className="quiet-note">{"Finished " + data.done_30d + " " + (data.done_30d === 1 ? "task" : "tasks") + " in the last 30 days"}</p> : null}
      </section>
    </div>
  );
}
