import { useState } from "react";
import { Link, useParams } from "react-router";
import { aiProviderLabel } from "../../account/index.js";
import { useAuth } from "../../app/accounts/index.js";
import { apiPatch, apiPost, apiRequest, useApiData } from "../../app/api/index.js";
import { workspaceRef } from "../../app/chrome/index.js";
import { agentModelLabel, formatCredits, formatMoney, formatTime } from "../../app/format/index.js";
import { useRealtime } from "../../app/realtime/index.js";
import { Button, Spinner, useToast } from "../../app/ui/index.js";
import { useProject } from "../context.js";
import { errorText } from "../errorText.js";
import { canManage, canWork } from "../roles.js";
import { AgentFace } from "./AgentFace.js";
import type { AgentActivityEntry, AgentEntry } from "./types.js";
import { useWorkspaceAgents } from "./WorkspaceAgentsProvider.js";

export const AREA_LABELS = { tasks: "Tasks", board: "Board", files: "Files", chat: "Chat", time: "Time" } as const;
type Area = keyof typeof AREA_LABELS;

interface ActivityAnswer {
  agent: AgentEntry;
  entries: AgentActivityEntry[];
  spend_month_cents: number;
}

const firstName = (name: string) => name.split(/\s+/)[0] ?? name;

/** The line under an agent's name: what it runs on, who added it and what it used this month. */
export function agentRunLine(entry: AgentEntry, spendCents: number): string {
  const { agent } = entry;
  const onVorpin = agent.run_mode === "vorpin";
  const runsOn = onVorpin
    ? "on Vorpin, paid with team credits"
    : entry.key_last4
      ? aiProviderLabel(agent.provider) + " key ending " + entry.key_last4
      : "none";
  const used = onVorpin
    ? formatCredits(entry.credits_used_month) + " used this month"
    : formatMoney(spendCents) + " estimated this month" + (agent.spend_cap_cents ? " of " + formatMoney(agent.spend_cap_cents) : "");
  return (
    (agent.rereading ? "Reading the workspace for a model switch. " : "") +
    "Runs on " + agentModelLabel(entry.model_is_default, entry.model_name) + " · " + runsOn +
    " · added by " + (agent.added_by_name ?? "someone") + " · " + used
  );
}

export function undoRecentText(undone: number, skipped: number): string {
  if (undone === 0) return "Nothing from the last hour to undo.";
  return "Undid " + undone + (undone === 1 ? " change" : " changes") + "." + (skipped > 0 ? " " + skipped + " left alone because people changed them." : "");
}

function Entry({ entry, canUndo, onUndone }: { entry: AgentActivityEntry; canUndo: boolean; onUndone(): void }) {
  const toast = useToast();
  const [busy, setBusy] = useState(false);
  const undo = async () => {
    setBusy(true);
    try {
      const { result } = await apiPost<{ result: { done: boolean; skipped: string[] } }>(`/activity/${encodeURIComponent(entry.id)}/undo`);
      const first = result.skipped[0];
      toast(result.done ? (first ? "Undone, except: " + first : "Undone.") : (first ?? "That couldn't be undone."));
    } catch (failure) {
      toast(errorText(failure, "That couldn't be undone. Try again."));
    } finally {
      setBusy(false);
      onUndone();
    }
  };
  const undone = entry.undone_at !== null;
  return (
    <li className="activity-entry grid items-center gap-3 pad-3-4">
      <span className="quiet text-14">{formatTime(entry.created_at)}</span>
      <span className="quiet text-14">{AREA_LABELS[entry.area] ?? entry.area}</span>
      <span className="stack gap-half min-w-0 break-anywhere">
        {undone ? <s>{entry.summary}</s> : <span>{entry.summary}</span>}
        <span className="quiet-note">
          {undone ? "Undone" + (entry.undone_by_name ? " by " + firstName(entry.undone_by_name) : "") + "." : (entry.reason ?? "")}
        </span>
      </span>
      {undone || !canUndo ? null : (
        <Button variant="secondary" size="sm" onClick={() => void undo()} loading={busy}>
          {entry.area === "chat" ? "Delete" : "Undo"}
        </Button>
      )}
    </li>
  );
}

/** One agent: what it runs on, pausing it, and the log of what it did with undo. */
export function AgentPage() {
  const { id = "" } = useParams();
  const { view } = useProject();
  const { state } = useAuth();
  const agents = useWorkspaceAgents();
  const toast = useToast();
  const [area, setArea] = useState<Area | null>(null);
  const [pausing, setPausing] = useState(false);
  const [undoing, setUndoing] = useState(false);
  const { data, error, loading, reload } = useApiData(
    () => apiRequest<ActivityAnswer>(`/agents/${encodeURIComponent(id)}/activity${area ? "?area=" + area : ""}`),
    [id, area],
  );
  useRealtime((frame) => {
    if ((frame.type === "activity.changed" || frame.type === "agents.changed") && frame.project_id === view.project.id) reload();
  });

  if (loading && !data) {
    return (
      <div className="workspace-loading flex justify-center quiet">
        <Spinner label="Loading" />
      </div>
    );
  }
  if (!data) return <p className="screen-error text-vor" role="alert">{error?.message}</p>;

  const { agent } = data.agent;
  const me = state.status === "signedIn" ? state.me.id : "";
  const mayUnpause = agent.added_by === me || canManage(view.role);
  const works = canWork(view.role) && !view.project.read_only;

  const togglePause = async () => {
    setPausing(true);
    try {
      await apiPatch(`/agents/${encodeURIComponent(agent.id)}`, { paused: !agent.paused });
    } catch (failure) {
      toast(errorText(failure, "That didn't work. Try again."));
    } finally {
      setPausing(false);
      reload();
      agents.reload();
    }
  };

  const undoHour = async () => {
    setUndoing(true);
    try {
      const answer = await apiPost<{ undone: number; skipped: string[] }>(`/agents/${encodeURIComponent(agent.id)}/undo-recent`, { minutes: 60 });
      toast(undoRecentText(answer.undone, answer.skipped.length));
    } catch {
      toast("That couldn't be undone. Try again.");
    } finally {
      setUndoing(false);
      reload();
    }
  };

  return (
    <div className="page-column agent-page gap-6">
      <header className="flex wrap items-start gap-4">
        <AgentFace face={agent.face} size={56} />
        <div className="agent-header-text stack gap-1">
          <h1 className="agent-name row wrap gap-2 flush">
            {agent.name} <span className="agent-badge rounded-pill bg-agent-tint text-agent text-13 semibold">Agent</span>
            {agent.paused ? <span className="agent-badge rounded-pill bg-agent-tint text-agent text-13 semibold is-paused">Paused</span> : null}
          </h1>
          <p className="quiet-note">{agentRunLine(data.agent, data.spend_month_cents)}</p>
          {agent.paused && agent.pause_reason ? <p className="flush text-marmalade text-14">{agent.pause_reason}</p> : null}
        </div>
        <div className="button-row member-actions">
          <Link className="button button-ghost button-md" to={`/p/${workspaceRef(view.project)}/extensions`}>
            Skills and tools
          </Link>
          {works ? (
            <Button variant="secondary" onClick={() => void togglePause()} loading={pausing} disabled={agent.paused && !mayUnpause}>
              {(agent.paused ? "Unpause " : "Pause ") + agent.name}
            </Button>
          ) : null}
        </div>
      </header>

      <section className="stack gap-3" aria-labelledby="agent-log-title">
        <div className="toolbar agent-log-head gap-3 between">
          <h2 className="flush" id="agent-log-title">{"What " + agent.name + " did"}</h2>
          {works ? (
            <Button variant="secondary" size="sm" onClick={() => void undoHour()} loading={undoing}>
              Undo the last hour
            </Button>
          ) : null}
        </div>
        <div className="button-row" role="group" aria-label="Filter">
          <button type="button" className="choice-button" aria-pressed={area === null} onClick={() => setArea(null)}>
            Everything
          </button>
          {(Object.keys(AREA_LABELS) as Area[]).map((key) => (
            <button key={key} type="button" className="choice-button" aria-pressed={area === key} onClick={() => setArea(key)}>
              {AREA_LABELS[key]}
            </button>
          ))}
        </div>
        {data.entries.length === 0 ? (
          <p className="quiet-note">
            {agent.name + " hasn't done anything" + (area ? " here" : "") + " yet. Ask it in chat with @" + agent.name + "."}
          </p>
        ) : (
          <ul className="card stack-list activity-list rounded-lg">
            {data.entries.map((entry) => (
              <Entry key={entry.id} entry={entry} canUndo={works} onUndone={reload} />
            ))}
          </ul>
        )}
        <p className="quiet-note">
          Anyone on the workspace can undo an agent's change, from here or from the Undo button beside the change itself. Undoing never deletes what a person added afterwards.
        </p>
      </section>
    </div>
  );
}
