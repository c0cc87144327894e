import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { Link } from "react-router";
import { useAuth } from "../../app/accounts/index.js";
import { apiPut, apiRequest, clock, useApiData } from "../../app/api/index.js";
import { workspaceRef } from "../../app/chrome/index.js";
import { formatBytes } from "../../app/format/index.js";
import { markdownPlainText, RichText } from "../../app/markdown/index.js";
import { useRealtime } from "../../app/realtime/index.js";
import { Avatar, Button, Spinner, useToast } from "../../app/ui/index.js";
import { AgentFace } from "../agents/AgentFace.js";
import { useWorkspaceAgents } from "../agents/WorkspaceAgentsProvider.js";
import { useProject } from "../context.js";
import { errorText } from "../errorText.js";
import { canManage, canWork } from "../roles.js";
import { DescriptionWriter } from "../setup/DescriptionWriter.js";
import { useQuickCreate } from "../slots.js";
import type { SpacesList } from "../spaces/types.js";
import { CreditsMeter } from "./CreditsMeter.js";
import { dueText, greeting, relativeTime, stateLine, timersLine, weekMinutes } from "./formats.js";
import { WeekChart } from "./WeekChart.js";
import "../screens.css";
import "./home.css";

export interface WorkspaceOverview {
  tasks: { open: number; done: number; overdue: number; due_week: number; mine: number };
  time: { running: string[]; minutes_week: number; by_person: { name: string }[] };
  people: { user_id: string; name: string; avatar_url: string | null; kind: string; role: string }[];
  feed: { kind: string; actor: string; text: string; at: string; link: string | null }[];
  attention: { id: string; title: string; stage: string; assignee: string | null; priority: string; due_at: string | null }[];
  days: { date: string; messages: number; tasks_done: number; minutes: number }[];
  files: number;
  boards: { id: string; name: string; updated_at: string }[];
}

// The events that change what the overview shows.
export const OVERVIEW_EVENTS = new Set(["message.created", "task.changed", "task.deleted", "tasks.reload", "stages.changed", "project.changed"]);
export const OVERVIEW_RELOAD_MS = 1200;
const DESCRIPTION_FOLD_PX = 260;

/** Reloads once, a moment after the first of a burst of changes. */
function useBurstReload(workspaceId: string, reload: () => void) {
  const pending = useRef<unknown>(null);
  useRealtime((frame) => {
    if (frame.project_id !== workspaceId || !OVERVIEW_EVENTS.has(frame.type) || pending.current !== null) return;
    pending.current = clock().setTimeout(() => {
      pending.current = null;
      reload();
    }, OVERVIEW_RELOAD_MS);
  });
  useEffect(() => () => {
    if (pending.current !== null) clock().clearTimeout(pending.current);
  }, []);
}

const firstName = (name: string) => name.split(/\s+/)[0] ?? name;
const roleWord = (role: string) => (role === "owner" ? "Owner" : role === "co-owner" ? "Co-owner" : "Member");

function feedSentence(item: WorkspaceOverview["feed"][number]): string {
  switch (item.kind) {
    case "message":
      return "said “" + markdownPlainText(item.text) + "”";
    case "task_created":
      return "added " + item.text;
    case "task_done":
      return "finished " + item.text;
    case "file":
      return "shared " + item.text;
    case "joined":
      return "joined the workspace";
    default:
      return item.text;
  }
}

function About({ description, manager, projectKey, name, reload }: { description: string; manager: boolean; projectKey: string; name: string; reload(): void }) {
  const toast = useToast();
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(description);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [open, setOpen] = useState(false);
  const [tall, setTall] = useState(false);
  const body = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    setTall((body.current?.scrollHeight ?? 0) > DESCRIPTION_FOLD_PX);
  }, [description, editing]);

  if (editing) {
    const save = async () => {
      setBusy(true);
      setError(null);
      try {
        await apiPut(`/projects/${encodeURIComponent(projectKey)}/description`, { description: text });
        reload();
        toast("Saved.");
        setEditing(false);
      } catch (failure) {
        setError(errorText(failure, "That did not save. Try again."));
      } finally {
        setBusy(false);
      }
    };
    return (
      <section className="panel home-card min-w-0 color-inherit" aria-labelledby="about-title">
        <h2 id="about-title">About this workspace</h2>
        <DescriptionWriter id="home-description" value={text} onChange={setText} project={projectKey} name={name} />
        {error ? (
          <p className="form-error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="form-actions">
          <Button variant="secondary" onClick={() => setEditing(false)}>
            Cancel
          </Button>
          <Button onClick={() => void save()} loading={busy}>
            Save
          </Button>
        </div>
      </section>
    );
  }
  if (!description.trim()) {
    if (!manager) return null;
    return (
      <section className="panel home-card min-w-0 color-inherit" aria-labelledby="about-title">
        <h2 id="about-title">Say what this workspace is about</h2>
        <p className="quiet-note">A short description helps new teammates and agents get up to speed. Write it, or have Vorpin write it.</p>
        <Button variant="secondary" size="sm" onClick={() => setEditing(true)}>
          Add a description
        </Button>
      </section>
    );
  }
  return (
    <section className="panel home-card min-w-0 color-inherit" aria-labelledby="about-title">
      <div className="panel-head">
        <h2 id="about-title">About this workspace</h2>
        {manager ? (
          <Button
            variant="ghost"
            size="sm"
            onClick={() => {
              setText(description);
              setEditing(true);
            }}
          >
            Edit
          </Button>
        ) : null}
      </div>
      <div ref={body} className={"home-description break-anywhere" + (tall && !open ? " is-folded" : "")}>
        <RichText text={description} />
      </div>
      {tall ? (
        <Button variant="ghost" size="sm" onClick={() => setOpen(!open)} aria-expanded={open}>
          {open ? "Show less" : "Read more"}
        </Button>
      ) : null}
    </section>
  );
}

/** /p/:ref/home: the overview of the whole workspace. */
export function WorkspaceHome() {
  const { view, reload: reloadView } = useProject();
  const { state } = useAuth();
  const { agents, loaded: agentsLoaded } = useWorkspaceAgents();
  const quick = useQuickCreate();
  const { onlineIn } = useRealtime();
  const key = view.project.short_id;
  const ref = workspaceRef(view.project);
  const base = `/p/${ref}`;
  const overview = useApiData(() => apiRequest<WorkspaceOverview>(`/projects/${encodeURIComponent(key)}/overview`), [key]);
  const spaces = useApiData(() => apiRequest<SpacesList>(`/projects/${encodeURIComponent(key)}/spaces`), [key]);
  useBurstReload(view.project.id, overview.reload);

  const data = overview.data;
  if (!data) {
    return overview.error ? (
      <div className="page-column">
        <p role="alert">
          {"We couldn't load the overview. "}
          <Button variant="secondary" size="sm" onClick={overview.reload}>
            Try again
          </Button>
        </p>
      </div>
    ) : (
      <div className="workspace-loading flex justify-center quiet">
        <Spinner label="Loading" />
      </div>
    );
  }

  const works = canWork(view.role) && !view.project.read_only;
  const manager = canManage(view.role);
  const now = clock().now();
  const me = state.status === "signedIn" ? state.me : null;
  const total = data.tasks.open + data.tasks.done;
  const percent = total > 0 ? Math.round((data.tasks.done / total) * 100) : 0;
  const activeAgent = agents.find((a) => !a.agent.paused)?.agent;
  const timers = timersLine(data.time.running);
  const online = new Set(onlineIn(view.project.id));
  const persons = data.people.filter((p) => p.kind !== "agent");
  const top = data.time.by_person[0];
  const spaceList = spaces.data;
  const activeSpaces = (spaceList?.sub_projects ?? []).filter((s) => !s.archived_at);

  return (
    <div className="page-column workspace-home">
      <header className="panel-head home-hero">
        <div className="home-hero-text">
          <p className="quiet-note">{view.project.name}</p>
          <h1 className="screen-title">{greeting(new Date(now).getHours(), me ? firstName(me.name) : "")}</h1>
          <p>{stateLine(data.tasks)}</p>
          {timers ? <p className="quiet-note">{timers}</p> : null}
        </div>
        <div className="done-ring row gap-3 relative" role="img" aria-label={percent + " percent of tasks finished"}>
          <svg viewBox="0 0 36 36" width="96" height="96" aria-hidden>
            <circle cx="18" cy="18" r="15.9" fill="none" stroke="var(--color-fill-subtle)" strokeWidth="3.2" />
            <circle
              cx="18"
              cy="18"
              r="15.9"
              fill="none"
              stroke="var(--color-ok)"
              strokeWidth="3.2"
              strokeDasharray={`${percent} ${100 - percent}`}
              strokeDashoffset="25"
              pathLength={100}
              strokeLinecap="round"
            />
          </svg>
          <span className="stack">
            <span className="quiet-note">Done so far</span>
            <strong>{data.tasks.done + " of " + total}</strong>
            <span className="quiet-note">tasks finished</span>
          </span>
        </div>
      </header>

      <nav className="button-row" aria-label="Quick actions">
        {works ? (
          <Button variant="dark" size="sm" title="Or press C anywhere in the workspace" onClick={() => quick.open()}>
            Add a task
          </Button>
        ) : null}
        {works && agentsLoaded ? (
          activeAgent ? (
            <Link className="button button-secondary button-sm" to={`${base}/chat?ask=${encodeURIComponent("@" + activeAgent.name + " what needs my attention in this workspace today?")}`}>
              {"Ask " + activeAgent.name}
            </Link>
          ) : (
            <Link className="button button-secondary button-sm" to={`${base}/agents/new`}>
              Add an agent
            </Link>
          )
        ) : null}
        {works ? (
          <Link className="button button-secondary button-sm" to={`${base}/files`}>
            Upload
          </Link>
        ) : null}
        <Link className="button button-secondary button-sm" to={`${base}/board`}>
          Whiteboard
        </Link>
        <Link className="button button-secondary button-sm" to={`${base}/sub-projects`}>
          Spaces
        </Link>
        {manager ? (
          <Link className="button button-secondary button-sm" to={`${base}/people`}>
            Invite
          </Link>
        ) : null}
      </nav>

      {total === 0 && data.feed.length <= 1 ? <p className="flush rounded-lg pad-3-4 bg-marmalade-tint text-marmalade">New here? Start with a task, a whiteboard or a message to your team.</p> : null}

      <About description={view.description ?? view.project.description ?? ""} manager={manager} projectKey={key} name={view.project.name} reload={reloadView} />

      <ul className="bare-list figures grid gap-3" aria-label="At a glance">
        <li>
          <Link className="card figure rounded-lg stack gap-1 pad-4 color-inherit no-underline" to={`${base}/tasks`}>
            <span className="quiet text-14">Open tasks</span>
            <span className="figure-value">{data.tasks.open}</span>
            <span className="quiet-note">{data.tasks.mine > 0 ? data.tasks.mine + " are yours" : "None are yours"}</span>
          </Link>
        </li>
        <li>
          <Link className="card figure rounded-lg stack gap-1 pad-4 color-inherit no-underline" to={`${base}/tasks`}>
            <span className="quiet text-14">Due this week</span>
            <span className="figure-value">{data.tasks.due_week}</span>
            <span className="quiet-note">Next 7 days</span>
          </Link>
        </li>
        <li>
          <Link className={"card figure rounded-lg stack gap-1 pad-4 color-inherit no-underline" + (data.tasks.overdue > 0 ? " is-alert" : "")} to={`${base}/tasks?view=list&when=late`}>
            <span className="quiet text-14">Late</span>
            <span className="figure-value">{data.tasks.overdue}</span>
            <span className="quiet-note" role={data.tasks.overdue > 0 ? "alert" : undefined}>
              {data.tasks.overdue > 0 ? "Needs a look" : "All on time"}
            </span>
          </Link>
        </li>
        <li>
          <Link className="card figure rounded-lg stack gap-1 pad-4 color-inherit no-underline" to={`${base}/time`}>
            <span className="quiet text-14">Tracked this week</span>
            <span className="figure-value">{weekMinutes(data.time.minutes_week)}</span>
            <span className="quiet-note">{top ? "Most: " + firstName(top.name) : "Nothing yet"}</span>
          </Link>
        </li>
      </ul>

      <CreditsMeter projectKey={key} plan={view.project.plan} settingsPath={manager ? `${base}/settings?tab=plan` : null} />

      <div className="home-columns grid gap-4">
        <section className="panel home-card min-w-0 color-inherit" aria-labelledby="home-attention">
          <div className="panel-head">
            <h2 id="home-attention">Needs attention</h2>
            <Link to={`${base}/tasks`}>All tasks</Link>
          </div>
          {data.attention.length === 0 ? (
            <div>
              <strong>Nothing waiting</strong>
              <p className="quiet-note">Open tasks show up here, the most urgent first.</p>
            </div>
          ) : (
            <ul className="stack-list break-anywhere">
              {data.attention.map((t) => {
                const due = dueText(t.due_at, now);
                const urgent = due.late || t.priority === "high" || t.priority === "urgent";
                return (
                  <li key={t.id}>
                    <Link className="row gap-2 color-inherit no-underline" to={`${base}/tasks?task=${encodeURIComponent(t.id)}`}>
                      <span className={urgent ? "attention-dot no-shrink rounded-full is-urgent" : "attention-dot no-shrink rounded-full"} aria-hidden />
                      <span className="attention-text stack min-w-0">
                        <span>{t.title}</span>
                        <span className="quiet-note">{t.stage + " · " + (t.assignee ?? "Unassigned")}</span>
                      </span>
                      <span className={due.late ? "due is-late" : "due"}>{due.text}</span>
                    </Link>
                  </li>
                );
              })}
            </ul>
          )}
        </section>

        <WeekChart days={data.days} now={now} />

        <section className="panel home-card min-w-0 color-inherit" aria-labelledby="home-feed">
          <h2 id="home-feed">What's been happening</h2>
          {data.feed.length === 0 ? (
            <div>
              <strong>Quiet so far</strong>
              <p className="quiet-note">Messages, tasks and files will show up here.</p>
            </div>
          ) : (
            <ul className="stack-list break-anywhere">
              {data.feed.slice(0, 8).map((item, i) => {
                const to =
                  item.kind === "message" || item.kind === "agent"
                    ? `${base}/chat`
                    : item.kind === "file"
                      ? `${base}/files`
                      : item.kind === "joined"
                        ? `${base}/people`
                        : item.link
                          ? `${base}/tasks?task=${encodeURIComponent(item.link)}`
                          : `${base}/tasks`;
                return (
                  <li key={i}>
                    <Link to={to} className="block row gap-2 color-inherit no-underline">
                      {item.kind === "agent" ? null : <strong>{item.actor + " "}</strong>}
                      <span>{feedSentence(item)}</span>
                      <span className="quiet-note">{" " + relativeTime(item.at, now)}</span>
                    </Link>
                  </li>
                );
              })}
            </ul>
          )}
        </section>

        <section className="panel home-card min-w-0 color-inherit" aria-labelledby="home-team">
          <div className="panel-head">
            <h2 id="home-team">Team</h2>
            <Link to={`${base}/people`}>{data.people.length + " in all"}</Link>
          </div>
          <ul className="stack-list member-list">
            {persons.slice(0, 5).map((p) => (
              <li key={p.user_id} className="list-row member-row">
                <Avatar name={p.name} src={p.avatar_url} userId={p.user_id} size={32} online={online.has(p.user_id)} />
                <Link className="member-text stack gap-half min-w-0 member-name medium break-anywhere member-link color-inherit no-underline" to={`${base}/people/${encodeURIComponent(p.user_id)}`}>
                  {p.name}
                </Link>
                <span className="quiet-note">{roleWord(p.role)}</span>
              </li>
            ))}
            {agents.slice(0, 3).map(({ agent }) => (
              <li key={agent.id} className="list-row member-row">
                <AgentFace face={agent.face} size={32} />
                <Link className="member-text stack gap-half min-w-0 member-name medium break-anywhere member-link color-inherit no-underline" to={`${base}/agents/${encodeURIComponent(agent.id)}`}>
                  {agent.name}
                </Link>
                <span className="quiet-note">Agent</span>
              </li>
            ))}
          </ul>
          {persons.length === 1 ? <p className="quiet-note">Just you so far. Invite a teammate or add an agent.</p> : null}
        </section>

        {spaceList ? (
          <section className="panel home-card min-w-0 color-inherit" aria-labelledby="home-spaces">
            <div className="panel-head">
              <h2 id="home-spaces">Spaces</h2>
              <Link to={`${base}/sub-projects`}>
                {spaceList.limit === null
                  ? activeSpaces.length + " additional"
                  : spaceList.limit === 0
                    ? "First Space only"
                    : activeSpaces.length + " of " + spaceList.limit + " additional"}
              </Link>
              {spaceList.can_create ? <Link to={`${base}/spaces?new=1`}>New Space</Link> : null}
            </div>
            {activeSpaces.length === 0 ? (
              <div>
                <strong>No additional Spaces yet</strong>
                <p className="quiet-note">{"Give focused work its own brief, channel, tasks, meetings and files." + (spaceList.limit === 0 ? " Basic and Pro plans have them." : "")}</p>
              </div>
            ) : (
              <ul className="stack-list break-anywhere">
                {activeSpaces.map((s) => (
                  <li key={s.id}>
                    <Link to={`${base}/home?scope=${encodeURIComponent(s.id)}`}>{s.name}</Link>
                    <span className="quiet-note">{" " + s.open_tasks + " open · " + s.done_tasks + " done" + (s.overdue_tasks > 0 ? " · " + s.overdue_tasks + " overdue" : "")}</span>
                  </li>
                ))}
              </ul>
            )}
            <p className="quiet-note">
              {"All together: " + spaceList.usage.tasks + " tasks (" + (spaceList.usage.tasks - spaceList.usage.main_tasks) + " in Spaces), " + spaceList.usage.boards +
                " whiteboards and " + formatBytes(spaceList.usage.storage_bytes) + " of files."}
            </p>
          </section>
        ) : null}

        <section className="panel home-card min-w-0 color-inherit" aria-labelledby="home-boards">
          <div className="panel-head">
            <h2 id="home-boards">Whiteboards and files</h2>
            <Link to={`${base}/files`}>{data.files + (data.files === 1 ? " file" : " files")}</Link>
          </div>
          {data.boards.length === 0 ? (
            <div>
              <strong>No whiteboards yet</strong>
              <p className="quiet-note">Sketch an idea, or ask an agent to lay one out.</p>
            </div>
          ) : (
            <ul className="stack-list break-anywhere">
              {data.boards.map((b) => (
                <li key={b.id}>
                  <Link to={`${base}/board/${encodeURIComponent(b.id)}`}>{b.name}</Link>
                  <span className="quiet-note">{" " + relativeTime(b.updated_at, now)}</span>
                </li>
              ))}
            </ul>
          )}
        </section>
      </div>
    </div>
  );
}
