import { useState } from "react";
import { apiDelete, apiPost, apiPut, apiRequest, useApiData } from "../../app/api/index.js";
import { useProjectList } from "../../app/workspaces/index.js";
import { Button, Dialog, Spinner, TextField } from "../../app/ui/index.js";
import { useWorkspaceAgents } from "../agents/WorkspaceAgentsProvider.js";
import { errorText } from "../errorText.js";

type Mode = "project" | "restricted";

interface AccessAnswer {
  mode: Mode;
  can_change_mode: boolean;
  members: { user_id: string; name: string; email: string; role: "member" | "viewer" | "manager" }[];
  agents: { user_id: string; name: string }[];
}

export const spaceRoleLabels = {
  member: "Member — work in this Space",
  viewer: "Viewer — read only",
  manager: "Manager — manage this Space and its access",
} as const;

export function modeChangeText(to: Mode): string {
  return (
    (to === "project"
      ? "Everyone on the workspace will gain access to shared content in this Space."
      : "Workspace members without an explicit Space grant will lose access. Owners and co-owners retain management access.") +
    " Private chats keep their participants."
  );
}

/** Who may enter a Space: its mode, its grants and which agents may work there. */
export function SpaceAccessDialog({ spaceId, onClose }: { spaceId: string; onClose(): void }) {
  const { refresh } = useProjectList();
  const { agents } = useWorkspaceAgents();
  const path = `/spaces/${encodeURIComponent(spaceId)}`;
  const access = useApiData(() => apiRequest<AccessAnswer>(path + "/access"), [path]);
  const [mode, setMode] = useState<Mode | null>(null);
  const [email, setEmail] = useState("");
  const [role, setRole] = useState<keyof typeof spaceRoleLabels>("member");
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  const change = async (which: string, call: () => Promise<unknown>, fallback: string, listToo = true) => {
    setBusy(which);
    setError(null);
    try {
      await call();
      return true;
    } catch (failure) {
      setError(errorText(failure, fallback));
      return false;
    } finally {
      setBusy(null);
      access.reload();
      if (listToo) refresh();
    }
  };

  const data = access.data;
  const chosenMode = mode ?? data?.mode ?? "project";
  const granted = new Set(data?.agents.map((a) => a.user_id) ?? []);
  return (
    <Dialog title="Space access" onClose={onClose} actions={<Button onClick={onClose}>Done</Button>}>
      <p>Grant access to this Space without granting access to the main workspace or other Spaces. Existing workspace access is separate.</p>
      <p className="quiet-note">Workspace owners and co-owners retain management access. Private chats still require their own participants.</p>
      {!data ? (
        access.error ? (
          <p role="alert">Access could not be loaded.</p>
        ) : (
          <p className="quiet-note">
            <Spinner /> Loading access…
          </p>
        )
      ) : (
        <div className="stack gap-3">
          {data.can_change_mode ? (
            <fieldset className="fieldset access-mode">
              <legend className="field-label">Who can access this Space</legend>
              <label className="row gap-2 text-15">
                <input type="radio" name="mode" checked={chosenMode === "project"} onChange={() => setMode("project")} />
                Workspace members and invited Space members
              </label>
              <label className="row gap-2 text-15">
                <input type="radio" name="mode" checked={chosenMode === "restricted"} onChange={() => setMode("restricted")} />
                Restricted: explicitly invited people only
              </label>
              {chosenMode !== data.mode ? (
                <>
                  <p className="quiet-note">{modeChangeText(chosenMode)}</p>
                  <Button
                    size="sm"
                    loading={busy === "mode"}
                    onClick={async () => {
                      if (await change("mode", () => apiPut(path + "/access", { mode: chosenMode }), "Access mode could not be changed.")) setMode(null);
                    }}
                  >
                    Apply access mode
                  </Button>
                </>
              ) : null}
            </fieldset>
          ) : null}
          <ul className="stack-list member-list">
            {data.members.map((m) => (
              <li key={m.user_id} className="list-row member-row">
                <div className="member-text stack gap-half min-w-0">
                  <span className="member-name medium break-anywhere">{m.name}</span>
                  <span className="quiet-note">{m.email + " · " + m.role}</span>
                </div>
                <Button
                  variant="ghost"
                  size="sm"
                  loading={busy === "revoke-" + m.user_id}
                  onClick={() => void change("revoke-" + m.user_id, () => apiDelete(path + "/members/" + encodeURIComponent(m.user_id)), "Access could not be removed.")}
                >
                  Remove grant
                </Button>
              </li>
            ))}
          </ul>
          <section aria-labelledby="access-agents">
            <h3 id="access-agents" className="field-label">
              Agents
            </h3>
            <p className="quiet-note">Choose which workspace agents may work in a restricted Space.</p>
            <ul className="stack-list member-list">
              {agents
                .filter(({ agent }) => !granted.has(agent.user_id))
                .map(({ agent }) => (
                  <li key={agent.id} className="list-row member-row">
                    <span className="member-text stack gap-half min-w-0 member-name medium break-anywhere">{agent.name}</span>
                    <Button
                      variant="ghost"
                      size="sm"
                      loading={busy === "agent-" + agent.id}
                      onClick={() => void change("agent-" + agent.id, () => apiPost(path + "/members", { user_id: agent.user_id, role: "member" }), "Agent access could not be saved.", false)}
                    >
                      Allow in this Space
                    </Button>
                  </li>
                ))}
            </ul>
          </section>
          <form
            className="grant-form stack gap-3"
            onSubmit={async (event) => {
              event.preventDefault();
              if (!email.trim()) return;
              if (await change("grant", () => apiPost(path + "/members", { email: email.trim(), role }), "Access could not be saved.")) setEmail("");
            }}
          >
            <TextField label="Account email" type="email" value={email} onChange={(e) => setEmail(e.target.value)} />
            <label className="field">
              <span className="field-label">Space role</span>
              <select className="field-input" value={role} onChange={(e) => setRole(e.target.value as keyof typeof spaceRoleLabels)}>
                {(Object.keys(spaceRoleLabels) as (keyof typeof spaceRoleLabels)[]).map((r) => (
                  <option key={r} value={r}>
                    {spaceRoleLabels[r]}
                  </option>
                ))}
              </select>
            </label>
            <p className="quiet-note">They need a Vorpin account. This grant does not add them to the workspace. Removing a grant does not remove separate workspace access.</p>
            <Button type="submit" size="sm" disabled={!email.trim()} loading={busy === "grant"}>
              Grant Space access
            </Button>
          </form>
        </div>
      )}
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
    </Dialog>
  );
}
