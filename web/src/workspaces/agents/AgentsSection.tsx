import { useState } from "react";
import { Link } from "react-router";
import { useAuth } from "../../app/accounts/index.js";
import { apiDelete } from "../../app/api/index.js";
import { workspaceRef } from "../../app/chrome/index.js";
import { agentModelLabel } from "../../app/format/index.js";
import { Button, Dialog, useToast } from "../../app/ui/index.js";
import { useProject } from "../context.js";
import { errorText, SOMETHING_WRONG } from "../errorText.js";
import { canManage, canWork } from "../roles.js";
import { AgentFace } from "./AgentFace.js";
import { AgentMessageLimitDialog } from "./AgentMessageLimitDialog.js";
import type { Agent } from "./types.js";
import { useWorkspaceAgents } from "./WorkspaceAgentsProvider.js";
import "../screens.css";

function RemoveAgentDialog({ agent, onClose, onRemoved }: { agent: Agent; onClose(): void; onRemoved(): void }) {
  const toast = useToast();
  const [busy, setBusy] = useState(false);
  const remove = async () => {
    setBusy(true);
    try {
      await apiDelete(`/agents/${encodeURIComponent(agent.id)}`);
      toast(agent.name + " was removed.");
      onRemoved();
    } catch (failure) {
      toast(errorText(failure, SOMETHING_WRONG));
      setBusy(false);
    }
  };
  return (
    <Dialog alert
      title={"Remove " + agent.name + "?"}
      onClose={onClose}
      compact
      actions={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button onClick={() => void remove()} loading={busy}>
            Remove
          </Button>
        </>
      }
    >
      <p>{agent.name + " stops at once and leaves the workspace. What it did stays in its change log."}</p>
    </Dialog>
  );
}

/** The agents of the workspace on the people page, with their settings for those allowed. */
export function AgentsSection() {
  const { view } = useProject();
  const { state } = useAuth();
  const { agents, loaded, reload } = useWorkspaceAgents();
  const [editing, setEditing] = useState<Agent | null>(null);
  const [removing, setRemoving] = useState<Agent | null>(null);
  const ref = workspaceRef(view.project);
  const me = state.status === "signedIn" ? state.me.id : "";
  const mainAccess = view.main_access !== false;
  const works = mainAccess && canWork(view.role) && !view.project.read_only;

  return (
    <section className="panel people-card" aria-labelledby="agents-title">
      <div className="panel-head">
        <h2 id="agents-title">Agents</h2>
        <div className="button-row member-actions">
          <Link className="button button-ghost button-sm" to={`/p/${ref}/extensions`}>
            Skills and tools
          </Link>
          {works ? (
            <Link className="button button-secondary button-sm" to={`/p/${ref}/agents/new`}>
              Add an agent
            </Link>
          ) : null}
        </div>
      </div>
      {loaded && agents.length === 0 ? <p className="quiet-note">No agents yet.</p> : null}
      <ul className="stack-list member-list">
        {agents.map(({ agent, model_is_default, model_name }) => {
          const adder = agent.added_by === me;
          const mayConfigure = works && (adder || canManage(view.role)) && typeof agent.private_message_limit === "number";
          const mayRemove = adder || view.role === "owner";
          return (
            <li key={agent.id} className="list-row member-row">
              <AgentFace face={agent.face} size={40} />
              <div className="member-text stack gap-half min-w-0">
                <span className="member-name medium break-anywhere">{agent.name}</span>
                <span className="quiet-note">
                  {(agent.paused ? "Paused · " : "") + agentModelLabel(model_is_default, model_name)}
                </span>
              </div>
              <div className="button-row member-actions">
                <Link className="button button-ghost button-sm" to={`/p/${ref}/agents/${agent.id}`}>
                  What it did
                </Link>
                {mayConfigure ? (
                  <Button variant="ghost" size="sm" onClick={() => setEditing(agent)}>
                    Settings
                  </Button>
                ) : null}
                {mayRemove ? (
                  <Button variant="ghost" size="sm" onClick={() => setRemoving(agent)}>
                    Remove
                  </Button>
                ) : null}
              </div>
            </li>
          );
        })}
      </ul>
      {editing ? <AgentMessageLimitDialog agent={editing} onClose={() => setEditing(null)} onSaved={reload} /> : null}
      {removing ? (
        <RemoveAgentDialog
          agent={removing}
          onClose={() => setRemoving(null)}
          onRemoved={() => {
            setRemoving(null);
            reload();
          }}
        />
      ) : null}
    </section>
  );
}
