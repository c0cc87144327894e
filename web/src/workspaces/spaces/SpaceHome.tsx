import { useEffect, useRef, useState } from "react";
import { Link } from "react-router";
import { apiPost, apiPut, apiRequest, clock, useApiData } from "../../app/api/index.js";
import { workspaceRef } from "../../app/chrome/index.js";
import { formatShortDateTime } from "../../app/format/index.js";
import { RichText } from "../../app/markdown/index.js";
import { useRealtime } from "../../app/realtime/index.js";
import { Button, Spinner, useToast } from "../../app/ui/index.js";
import { useWorkspaceAgents } from "../agents/WorkspaceAgentsProvider.js";
import { useProject } from "../context.js";
import { errorText } from "../errorText.js";
import { SpaceAccessDialog } from "./SpaceAccessDialog.js";
import { AgentBriefDialog, DecisionDialog, SpaceBackgroundDialog, SpaceSettingsDialog } from "./SpaceHomeDialogs.js";
import { shortDate } from "./rules.js";
import type { Decision, Preference, SpaceHomeAnswer } from "./types.js";
import "../screens.css";
import "./spaces.css";

const NOT_SAVED = "That did not save. Try again.";
export const SPACE_RELOAD_MS = 600;

export const spaceTemplates = [
  { key: "delivery", label: "Workspace delivery" },
  { key: "bugs", label: "Bugs and features" },
  { key: "launch", label: "Launch" },
];

const notifications: { key: Preference["notifications"]; label: string }[] = [
  { key: "mentions", label: "Mentions and replies" },
  { key: "activity", label: "Activity as it happens" },
  { key: "digest", label: "Daily digest" },
  { key: "muted", label: "Muted" },
];

/** Reloads after a quiet gap: every event restarts the wait. */
function useSettledReload(workspaceId: string, reload: () => void) {
  const timer = useRef<unknown>(null);
  useRealtime((frame) => {
    if (frame.project_id !== workspaceId) return;
    if (timer.current !== null) clock().clearTimeout(timer.current);
    timer.current = clock().setTimeout(() => {
      timer.current = null;
      reload();
    }, SPACE_RELOAD_MS);
  });
  useEffect(() => () => {
    if (timer.current !== null) clock().clearTimeout(timer.current);
  }, []);
}

type Open = { kind: "access" } | { kind: "background" } | { kind: "settings" } | { kind: "decision"; decision: Decision | null } | { kind: "brief"; agentId: string };

/** The home of a Space: its brief, figures, decisions, activity and who follows it. */
export function SpaceHome({ spaceId }: { spaceId: string }) {
  const { view } = useProject();
  const toast = useToast();
  const { agents } = useWorkspaceAgents();
  const path = `/spaces/${encodeURIComponent(spaceId)}`;
  const home = useApiData(() => apiRequest<SpaceHomeAnswer>(path), [path]);
  const mainAccess = view.main_access !== false;
  const peopleScope = mainAccess ? "main" : spaceId;
  const people = useApiData(
    () => apiRequest<{ members: { user_id: string; name: string; kind: string }[] }>(`/projects/${encodeURIComponent(view.project.short_id)}/people?scope=${encodeURIComponent(peopleScope)}`),
    [view.project.short_id, peopleScope],
  );
  const [open, setOpen] = useState<Open | null>(null);
  const [older, setOlder] = useState<SpaceHomeAnswer["activity"]>([]);
  const [loadingOlder, setLoadingOlder] = useState(false);
  useSettledReload(view.project.id, home.reload);

  const ref = workspaceRef(view.project);
  const data = home.data;
  if (!data) {
    return home.error ? (
      <p className="screen-error text-vor" role="alert">
        {home.error.message}
      </p>
    ) : (
      <div className="workspace-loading flex justify-center quiet">
        <Spinner label="Loading" />
      </div>
    );
  }

  const { space, stats } = data;
  const scope = "?scope=" + encodeURIComponent(space.id);
  const members = (people.data?.members ?? []).filter((m) => m.kind !== "agent");
  const ownerName = members.find((m) => m.user_id === space.owner_id)?.name ?? null;
  const total = stats.open + stats.done;
  const percent = total > 0 ? Math.round((stats.done / total) * 100) : 0;
  const activity = [...data.activity, ...older.filter((o) => !data.activity.some((a) => a.id === o.id))];

  const savePreference = async (change: Partial<Preference>) => {
    try {
      await apiPut(path + "/preferences", { ...data.preference, ...change });
      home.reload();
    } catch (failure) {
      toast(errorText(failure, NOT_SAVED));
    }
  };

  const applyTemplate = async (template: string) => {
    try {
      await apiPost(path + "/template", { template });
      home.reload();
    } catch (failure) {
      toast(errorText(failure, NOT_SAVED));
    }
  };

  const loadOlder = async () => {
    const last = activity[activity.length - 1];
    if (!last) return;
    setLoadingOlder(true);
    try {
      const answer = await apiRequest<{ activity: SpaceHomeAnswer["activity"] }>(path + "/activity?before=" + encodeURIComponent(last.id));
      setOlder((previous) => [...previous, ...answer.activity.filter((a) => !previous.some((p) => p.id === a.id))]);
    } catch {
      toast("Could not load older activity");
    } finally {
      setLoadingOlder(false);
    }
  };

  const figures: [string, number, string][] = [
    ["Open tasks", stats.open, `/p/${ref}/tasks${scope}`],
    ["Complete", stats.done, `/p/${ref}/tasks${scope}`],
    ["Overdue", stats.overdue, `/p/${ref}/tasks${scope}`],
    ["Blocked", stats.blocked, `/p/${ref}/tasks${scope}`],
    ["Unread messages", data.unread, `/p/${ref}/chat${scope}`],
  ];

  return (
    <div className="page-column space-home">
      <nav className="breadcrumb flex wrap gap-2 quiet text-14" aria-label="Breadcrumb">
        {mainAccess ? <Link to={`/p/${ref}/home`}>{view.project.name}</Link> : <span>{view.project.name}</span>}
        <span aria-hidden>/</span>
        <Link to={`/p/${ref}/spaces`}>Spaces</Link>
        <span aria-hidden>/</span>
        <span aria-current="page">{space.name}</span>
      </nav>

      <header className="space-hero stack gap-2">
        <p className="space-state quiet text-13 semibold">{(space.archived_at ? "Archived" : space.state || "active") + " space"}</p>
        <h1 className="screen-title row gap-2">
          <span className={"scope-dot tile-" + space.color} aria-hidden /> {space.name}
        </h1>
        <p>{space.purpose || "Give this work a clear purpose, a shared plan and a place to move forward."}</p>
        <p className="quiet-note">{(ownerName ? "Owned by " + ownerName : "No owner yet") + (space.target_at ? " · Target " + shortDate(space.target_at) : "")}</p>
        <div className="button-row">
          <Button variant="secondary" size="sm" aria-pressed={data.preference.favourite} onClick={() => void savePreference({ favourite: !data.preference.favourite })}>
            {data.preference.favourite ? "Favourited" : "Favourite"}
          </Button>
          <Button variant="secondary" size="sm" aria-pressed={data.preference.following} onClick={() => void savePreference({ following: !data.preference.following })}>
            {data.preference.following ? "Following" : "Follow"}
          </Button>
          {data.can_manage ? (
            <>
              <Button variant="secondary" size="sm" onClick={() => setOpen({ kind: "access" })}>
                Space access
              </Button>
              <Button variant="secondary" size="sm" onClick={() => setOpen({ kind: "background" })}>
                Chat background
              </Button>
            </>
          ) : null}
          {data.can_edit ? (
            <Button variant="secondary" size="sm" onClick={() => setOpen({ kind: "settings" })}>
              Space settings
            </Button>
          ) : null}
        </div>
        {space.archived_at ? (
          <p className="rounded-lg pad-3-4 bg-marmalade-tint text-marmalade" role="status">
            This Space is archived. Its work and history are preserved. <Link to={`/p/${ref}/spaces`}>Manage Spaces</Link>
          </p>
        ) : null}
      </header>

      {data.can_edit && total === 0 && space.boards === 0 ? (
        <section className="panel people-card" aria-labelledby="templates-title">
          <h2 id="templates-title">Start with a template</h2>
          <p className="quiet-note">Add a brief and a small set of real starter tasks. Applied once, only while the Space is empty.</p>
          <div className="panel-head people-card-foot">
            {spaceTemplates.map((t) => (
              <Button key={t.key} variant="secondary" size="sm" onClick={() => void applyTemplate(t.key)}>
                {t.label}
              </Button>
            ))}
          </div>
        </section>
      ) : null}

      <ul className="bare-list figures grid gap-3">
        {figures.map(([label, value, to]) => (
          <li key={label}>
            <Link to={to} className="card figure rounded-lg stack gap-1 pad-4 color-inherit no-underline">
              <span className="figure-value">{value}</span>
              <span className="quiet text-14">{label}</span>
            </Link>
          </li>
        ))}
      </ul>

      <div className="space-columns grid gap-4">
        <div className="stack gap-4 min-w-0">
          <section className="panel people-card" aria-labelledby="brief-title">
            <div className="panel-head">
              <h2 id="brief-title">Start here</h2>
              {data.can_edit ? (
                <Button variant="ghost" size="sm" onClick={() => setOpen({ kind: "settings" })}>
                  Edit brief
                </Button>
              ) : null}
            </div>
            {space.brief ? <RichText text={space.brief} /> : <p className="quiet-note">What are we trying to achieve? Add the context, useful links and how people can help.</p>}
            <h3 className="field-label">What done looks like</h3>
            {space.outcome ? <p>{space.outcome}</p> : null}
            <p className="quiet-note">{"Owner: " + (ownerName ?? "Not assigned")}</p>
            <p className="quiet-note">{"Target: " + (space.target_at ? shortDate(space.target_at) : "Not set")}</p>
            <p className="quiet-note">
              {"Access: " + (space.access_mode === "restricted" ? "explicit Space members; managed by" : "workspace members and invited Space members on") + " " + view.project.name}
            </p>
          </section>

          <section className="panel people-card" aria-labelledby="attention-title">
            <div className="panel-head">
              <h2 id="attention-title">Needs attention</h2>
              <Link to={`/p/${ref}/tasks${scope}`}>All tasks</Link>
            </div>
            {data.attention.length === 0 ? (
              <p className="quiet-note">Nothing overdue or blocked. Keep the work moving.</p>
            ) : (
              <ul className="stack-list break-anywhere">
                {data.attention.map((t) => (
                  <li key={t.id}>
                    <Link to={`/p/${ref}/tasks${scope}&task=${encodeURIComponent(t.id)}`}>{t.title}</Link>
                    <span className="quiet-note">
                      {" " + (t.ticket_key ?? (t.number ? "#" + t.number : "")) + " · " + (t.blocked ? "Blocked · " : "") + (t.assignee ?? "Unassigned") + (t.due_at ? " · Due " + shortDate(t.due_at) : "")}
                    </span>
                  </li>
                ))}
              </ul>
            )}
          </section>

          <section className="panel people-card" aria-labelledby="decisions-title">
            <div className="panel-head">
              <h2 id="decisions-title">Decisions</h2>
              {data.can_edit ? (
                <Button variant="ghost" size="sm" onClick={() => setOpen({ kind: "decision", decision: null })}>
                  Record a decision
                </Button>
              ) : null}
            </div>
            {data.decisions.length === 0 ? (
              <p className="quiet-note">Keep important decisions and their reasoning somewhere the team can find them.</p>
            ) : (
              <ul className="stack-list break-anywhere">
                {data.decisions.map((d) => (
                  <li key={d.id} className="decision stack items-start gap-1">
                    <div className="panel-head">
                      <strong>{d.title}</strong>
                      <span className="decision-state bg-subtle rounded-pill text-12 semibold">{d.state}</span>
                    </div>
                    {d.body ? <RichText text={d.body} /> : null}
                    <span className="quiet-note">{(d.author ?? "") + " · " + shortDate(d.updated_at)}</span>
                    {data.can_edit ? (
                      <Button variant="ghost" size="sm" onClick={() => setOpen({ kind: "decision", decision: d })}>
                        Edit
                      </Button>
                    ) : null}
                  </li>
                ))}
              </ul>
            )}
          </section>

          <section className="panel people-card" aria-labelledby="activity-title">
            <h2 id="activity-title">Recent activity</h2>
            {activity.length === 0 ? (
              <p className="quiet-note">Shared work and decisions will appear here. Private chat contents stay in their conversations.</p>
            ) : (
              <ul className="stack-list break-anywhere">
                {activity.map((a) => (
                  <li key={a.id}>
                    {a.summary}
                    <span className="quiet-note">{" " + (a.actor ?? "The team") + " · " + formatShortDateTime(a.created_at)}</span>
                  </li>
                ))}
              </ul>
            )}
            {activity.length >= 30 ? (
              <Button variant="ghost" size="sm" onClick={() => void loadOlder()} disabled={loadingOlder}>
                {loadingOlder ? "Loading…" : "Load older activity"}
              </Button>
            ) : null}
          </section>
        </div>

        <aside className="stack gap-4 min-w-0">
          <section className="panel people-card" aria-labelledby="progress-title">
            <h2 id="progress-title">Progress</h2>
            <p>{stats.done + " of " + total + " tasks complete"}</p>
            <div className="progress clip bg-subtle rounded-pill" role="progressbar" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100} aria-label={percent + "%"}>
              <span style={{ width: percent + "%" }} />
            </div>
            <p className="quiet-note">{percent + "%"}</p>
            <div className="space-card-links flex wrap text-14">
              <Link to={`/p/${ref}/chat${scope}`}>Chat</Link>
              <Link to={`/p/${ref}/files${scope}`}>Files</Link>
              <Link to={`/p/${ref}/meetings${scope}`}>Meetings</Link>
              <Link to={`/p/${ref}/board${scope}`}>Whiteboards</Link>
            </div>
          </section>

          <section className="panel people-card" aria-labelledby="milestones-title">
            <h2 id="milestones-title">Milestones</h2>
            {data.milestones.length === 0 ? (
              <p className="quiet-note">Mark key tasks as milestones to make the next outcome clear.</p>
            ) : (
              <ul className="stack-list break-anywhere">
                {data.milestones.map((m) => (
                  <li key={m.id}>
                    <Link to={`/p/${ref}/tasks${scope}&task=${encodeURIComponent(m.id)}`}>{(m.completed_at ? "✓ " : "") + m.title}</Link>
                    {m.due_at ? <span className="quiet-note">{" " + shortDate(m.due_at)}</span> : null}
                  </li>
                ))}
              </ul>
            )}
          </section>

          <section className="panel people-card" aria-labelledby="following-title">
            <h2 id="following-title">Following this Space</h2>
            <p className="quiet-note">Following controls updates, not access. Space permissions decide who can see shared work; private chats keep their own participants.</p>
            <p>{data.followers.map((f) => f.name).join(", ")}</p>
            <fieldset className="fieldset access-mode">
              <legend className="field-label">Your notifications</legend>
              {notifications.map((n) => (
                <label key={n.key} className="row gap-2 text-15">
                  <input type="radio" name="notifications" checked={data.preference.notifications === n.key} onChange={() => void savePreference({ notifications: n.key })} />
                  {n.label}
                </label>
              ))}
            </fieldset>
          </section>

          <section className="panel people-card" aria-labelledby="meetings-title">
            <h2 id="meetings-title">Upcoming meetings</h2>
            {data.meetings.length === 0 ? (
              <p className="quiet-note">No upcoming meetings visible to you.</p>
            ) : (
              <ul className="stack-list break-anywhere">
                {data.meetings.map((m) => (
                  <li key={m.id}>
                    <Link to={`/p/${ref}/meetings/${encodeURIComponent(m.id)}${scope}`}>{m.title}</Link>
                    <span className="quiet-note">{" " + (m.started_at ? "Live now" : m.scheduled_for ? formatShortDateTime(m.scheduled_for) : "Ready to start")}</span>
                  </li>
                ))}
              </ul>
            )}
            <Link to={`/p/${ref}/meetings${scope}`}>Plan a meeting</Link>
          </section>

          <section className="panel people-card" aria-labelledby="watchers-title">
            <h2 id="watchers-title">Saved watchers</h2>
            <p className="quiet-note">Only rules in conversations you can read appear here. Open one to inspect actions, results and queued work.</p>
            {data.watchers.length === 0 ? (
              <p className="quiet-note">No saved watchers in this Space yet. Ask an agent in its chat to watch for a condition and take a specific action.</p>
            ) : (
              <ul className="stack-list break-anywhere">
                {data.watchers.map((w) => (
                  <li key={w.id}>
                    <Link to={`/p/${ref}/chat/${encodeURIComponent(w.conversation_id)}${scope}`}>{w.name}</Link>
                    <span className="quiet-note">{" " + (w.enabled ? "Enabled" : "Stopped") + " · " + (w.conversation ?? "Private conversation")}</span>
                  </li>
                ))}
              </ul>
            )}
          </section>

          <section className="panel people-card" aria-labelledby="space-agents-title">
            <h2 id="space-agents-title">Agents</h2>
            <p className="quiet-note">Give each agent a brief for this Space. Saved watchers and their action history live in the relevant conversation.</p>
            {data.can_edit ? (
              <div className="panel-head people-card-foot">
                {agents.map(({ agent }) => {
                  const brief = data.agent_briefs.find((b) => b.agent_id === agent.id);
                  return (
                    <Button key={agent.id} variant="secondary" size="sm" onClick={() => setOpen({ kind: "brief", agentId: agent.id })}>
                      {(brief ? "Edit brief" : "Add brief") + " · " + agent.name}
                    </Button>
                  );
                })}
              </div>
            ) : null}
            {data.channel_id ? <Link to={`/p/${ref}/chat/${encodeURIComponent(data.channel_id)}${scope}`}>View conversation watchers</Link> : null}
          </section>
        </aside>
      </div>

      {open?.kind === "access" ? <SpaceAccessDialog spaceId={space.id} onClose={() => setOpen(null)} /> : null}
      {open?.kind === "background" ? (
        <SpaceBackgroundDialog
          spaceId={space.id}
          saved={space.chat_background}
          workspaceBackground={typeof view.chat_background === "string" ? view.chat_background : null}
          onClose={() => setOpen(null)}
          onSaved={home.reload}
        />
      ) : null}
      {open?.kind === "settings" ? <SpaceSettingsDialog home={data} people={members} onClose={() => setOpen(null)} onSaved={home.reload} /> : null}
      {open?.kind === "decision" ? <DecisionDialog spaceId={space.id} decision={open.decision} onClose={() => setOpen(null)} onSaved={home.reload} /> : null}
      {open?.kind === "brief" ? (
        <AgentBriefDialog
          spaceId={space.id}
          agentId={open.agentId}
          current={data.agent_briefs.find((b) => b.agent_id === open.agentId)?.instructions ?? ""}
          onClose={() => setOpen(null)}
          onSaved={home.reload}
        />
      ) : null}
    </div>
  );
}
