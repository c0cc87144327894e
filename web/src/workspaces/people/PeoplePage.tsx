import { useEffect, useState } from "react";
import { Link, useNavigate } from "react-router";
import { useAuth } from "../../app/accounts/index.js";
import { apiDelete, apiPost, apiPut, apiRequest, useApiData } from "../../app/api/index.js";
import { workspaceRef } from "../../app/chrome/index.js";
import { useRealtime } from "../../app/realtime/index.js";
import { useProjectList } from "../../app/workspaces/index.js";
import { Avatar, Button, Spinner, TextField, useToast } from "../../app/ui/index.js";
import { AgentsSection } from "../agents/AgentsSection.js";
import { useProject } from "../context.js";
import { errorText, SOMETHING_WRONG } from "../errorText.js";
import { canChangeRole, canLeave, canManage, canOfferCoOwner, canRemoveMember, type Role, roleLabels } from "../roles.js";
import { HandOverDialog, LeaveDialog, RemoveMemberDialog } from "./PeopleDialogs.js";
import { InviteLinkSheet } from "./InviteLinkSheet.js";
import { isTeamFull, linkEndsText, roleChangeToast, takePendingInvite, teamCountLine } from "./rules.js";
import type { Member, PeopleList } from "./types.js";
import { UpgradeDialog } from "./UpgradeDialog.js";
import "../screens.css";
import "./people.css";

export const ROLE_RULES =
  "Co-owners can do everything the owner can, except change the plan or payment, delete the workspace, or hand it over. Admins manage settings and ordinary membership without billing or ownership powers. A viewer can read the workspace but cannot chat, change tasks or upload.";

/** The roles `actor` may choose for someone who now holds `current`. */
export function roleOptions(actor: Role | null, current: Role): Role[] {
  const options: Role[] = [];
  if (canOfferCoOwner(actor, current)) options.push("co-owner");
  options.push("admin", "member", "viewer");
  return options;
}

const firstName = (name: string) => name.split(/\s+/)[0] ?? name;

interface Sheet {
  link: string;
  group: boolean;
}

/** "Team": members and their roles, invitations and requests to join, and the workspace's agents. */
export function PeoplePage() {
  const { view, reload: reloadView } = useProject();
  const { state } = useAuth();
  const { refresh } = useProjectList();
  const realtime = useRealtime();
  const navigate = useNavigate();
  const toast = useToast();
  const me = state.status === "signedIn" ? state.me : null;
  const key = encodeURIComponent(view.project.short_id);
  const ref = workspaceRef(view.project);
  const { data, error, loading, reload } = useApiData(() => apiRequest<PeopleList>(`/projects/${key}/people`), [key, me?.id]);
  const [email, setEmail] = useState("");
  const [busy, setBusy] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [upgrading, setUpgrading] = useState(false);
  const [sheet, setSheet] = useState<Sheet | null>(null);
  const [removing, setRemoving] = useState<Member | null>(null);
  const [leaving, setLeaving] = useState(false);
  const [handingOver, setHandingOver] = useState(false);

  useEffect(() => {
    const pending = takePendingInvite();
    if (pending) {
      setEmail(pending);
      toast("Your plan is updated. Send the invite to " + pending + ".");
    }
  }, [toast]);

  if (loading && !data) {
    return (
      <div className="workspace-loading flex justify-center quiet">
        <Spinner label="Loading" />
      </div>
    );
  }
  if (!data) return <p className="screen-error text-vor" role="alert">{error?.message}</p>;

  const role = view.role;
  const manager = canManage(role);
  const people = data.members.filter((m) => m.kind !== "agent");
  const owner = people.find((m) => m.role === "owner");
  const online = new Set(realtime.onlineIn(view.project.id));
  const full = isTeamFull(data.team_count, data.team_limit);
  const plan = view.project.plan;

  /** Runs one action with its button busy; afterwards the list and the view load again. */
  const run = async (which: string, call: () => Promise<unknown>, done?: (answer: unknown) => void) => {
    setBusy(which);
    setFailure(null);
    try {
      const answer = await call();
      done?.(answer);
    } catch (e) {
      setFailure(errorText(e, SOMETHING_WRONG));
    } finally {
      setBusy(null);
      reload();
      reloadView();
    }
  };

  const invite = () => {
    if (full) return setUpgrading(true);
    const address = email.trim();
    void run("invite", () => apiPost<{ email_sent?: boolean }>(`/projects/${key}/invites`, { email: address }), (answer) => {
      setEmail("");
      const sent = (answer as { email_sent?: boolean } | undefined)?.email_sent !== false;
      toast(sent ? "Invite sent to " + address + "." : "The invite was made but the email didn't go out. Use Send again.");
    });
  };

  const makeLink = (group: boolean) => {
    if (!group && full) return setUpgrading(true);
    void run(group ? "group-link" : "link", () => apiPost<{ url: string }>(`/projects/${key}/invites/${group ? "team-link" : "link"}`), (answer) =>
      setSheet({ link: (answer as { url: string }).url, group }),
    );
  };

  const askOwner = () => {
    const name = owner ? firstName(owner.name) : "the owner";
    void run("ask", () => apiPost(`/projects/${key}/billing/ask-owner`), () => toast("We emailed " + name + " to ask for an upgrade."));
  };

  return (
    <div className="page-column people-page">
      <header className="toolbar people-head">
        <h1 className="screen-title">Team</h1>
        <p className="quiet-note">{teamCountLine(data.team_count, data.team_limit, plan)}</p>
        {plan === "free" || plan === "basic" ? (
          role === "owner" ? (
            <Button variant="secondary" size="sm" onClick={() => navigate(`/p/${view.project.short_id}/upgrade?plan=${plan === "free" ? "basic" : "pro"}`)}>
              {plan === "free" ? "Upgrade to Basic" : "Upgrade to Pro"}
            </Button>
          ) : (
            <Button variant="secondary" size="sm" loading={busy === "ask"} onClick={askOwner}>
              {"Ask " + (owner ? firstName(owner.name) : "the owner") + " to upgrade"}
            </Button>
          )
        ) : null}
      </header>
      {failure ? (
        <p className="form-error" role="alert">
          {failure}
        </p>
      ) : null}

      <section className="panel people-card" aria-label="Members">
        <ul className="stack-list member-list">
          {people.map((m) => {
            const self = m.user_id === me?.id;
            const mayChange = manager && canChangeRole(role, m.role, self);
            const mayRemove = !self && canRemoveMember(role, m.role);
            return (
              <li key={m.user_id} className="list-row member-row">
                <Avatar name={m.name} src={m.avatar_url} userId={m.user_id} size={40} online={online.has(m.user_id)} />
                <div className="member-text stack gap-half min-w-0">
                  <Link className="member-name medium break-anywhere member-link color-inherit no-underline" to={`/p/${ref}/people/${encodeURIComponent(m.user_id)}`}>
                    {m.name + (self ? " (you)" : "")}
                  </Link>
                  {mayChange ? null : <span className="quiet-note">{roleLabels[m.role] ?? m.role}</span>}
                </div>
                <div className="button-row member-actions">
                  {mayChange ? (
                    <select
                      className="control control-sm"
                      aria-label={"Role of " + m.name}
                      value={m.role}
                      disabled={busy === "role-" + m.user_id}
                      onChange={(event) => {
                        const next = event.target.value as Role;
                        void run("role-" + m.user_id, () => apiPut(`/projects/${key}/people/${encodeURIComponent(m.user_id)}/role`, { role: next }), () =>
                          toast(roleChangeToast(m.name, next)),
                        );
                      }}
                    >
                      {roleOptions(role, m.role).map((r) => (
                        <option key={r} value={r}>
                          {roleLabels[r]}
                        </option>
                      ))}
                    </select>
                  ) : null}
                  {mayRemove ? (
                    <Button variant="ghost" size="sm" onClick={() => setRemoving(m)}>
                      Remove
                    </Button>
                  ) : null}
                </div>
              </li>
            );
          })}
        </ul>
        <p className="quiet-note">{ROLE_RULES}</p>
        <div className="panel-head people-card-foot">
          {canLeave(role) ? (
            <Button variant="secondary" size="sm" onClick={() => setLeaving(true)}>
              Leave workspace
            </Button>
          ) : null}
          {role === "owner" && people.some((m) => m.role !== "owner") ? (
            <Button variant="secondary" size="sm" onClick={() => setHandingOver(true)}>
              Hand over ownership
            </Button>
          ) : null}
        </div>
      </section>

      <AgentsSection />

      {manager ? (
        <section className="panel people-card" aria-labelledby="invite-title">
          <h2 id="invite-title">Invite someone</h2>
          <form
            className="form-row invite-form"
            onSubmit={(event) => {
              event.preventDefault();
              if (email.trim()) invite();
            }}
          >
            <TextField label="Their email" type="email" value={email} placeholder="name@example.com" onChange={(e) => setEmail(e.target.value)} />
            <Button type="submit" disabled={!email.trim()} loading={busy === "invite"}>
              Send invite
            </Button>
          </form>
          <div className="panel-head people-card-foot">
            <Button variant="secondary" size="sm" loading={busy === "link"} onClick={() => makeLink(false)}>
              Invite one person by a link
            </Button>
            <Button variant="secondary" size="sm" loading={busy === "group-link"} onClick={() => makeLink(true)}>
              One link for a group
            </Button>
          </div>
          <p className="quiet-note">
            A link for one person works once and lasts 7 days. A link for a group lasts 3 days and lets everyone who opens it join, until the team is full. Whoever opens one joins, whichever sign-in method they use.
          </p>
        </section>
      ) : null}

      {manager && (data.invites ?? []).length > 0 ? (
        <section className="panel people-card" aria-labelledby="waiting-title">
          <h2 id="waiting-title">Waiting to join</h2>
          <ul className="stack-list member-list">
            {(data.invites ?? []).map((i) => (
              <li key={i.id} className="list-row member-row">
                <div className="member-text stack gap-half min-w-0">
                  <span className="member-name medium break-anywhere">{i.email || (i.multi ? "Group link" : "Shared link")}</span>
                  <span className="quiet-note">
                    {(i.multi ? i.uses + " " + (i.uses === 1 ? "person has" : "people have") + " joined. " : "") + linkEndsText(i.expires_at, Date.now())}
                  </span>
                </div>
                <div className="button-row member-actions">
                  {i.email ? (
                    <Button
                      variant="ghost"
                      size="sm"
                      loading={busy === "resend-" + i.id}
                      onClick={() => void run("resend-" + i.id, () => apiPost(`/projects/${key}/invites/${encodeURIComponent(i.id)}/resend`), () => toast("New invite sent to " + i.email + "."))}
                    >
                      Send again
                    </Button>
                  ) : null}
                  <Button
                    variant="ghost"
                    size="sm"
                    loading={busy === "cancel-" + i.id}
                    onClick={() => void run("cancel-" + i.id, () => apiDelete(`/projects/${key}/invites/${encodeURIComponent(i.id)}`), () => toast("Invite cancelled."))}
                  >
                    Cancel
                  </Button>
                </div>
              </li>
            ))}
          </ul>
        </section>
      ) : null}

      {manager && (data.requests ?? []).length > 0 ? (
        <section className="panel people-card" aria-labelledby="asking-title">
          <h2 id="asking-title">Asking to join</h2>
          <ul className="stack-list member-list">
            {(data.requests ?? []).map((r) => (
              <li key={r.id} className="list-row member-row">
                <Avatar name={r.name} src={r.avatar_url} size={40} />
                <span className="member-text stack gap-half min-w-0 member-name medium break-anywhere">{r.name}</span>
                <div className="button-row member-actions">
                  <Button
                    variant="ghost"
                    size="sm"
                    loading={busy === "decline-" + r.id}
                    onClick={() => void run("decline-" + r.id, () => apiPost(`/projects/${key}/join-requests/${encodeURIComponent(r.id)}/decline`))}
                  >
                    Decline
                  </Button>
                  <Button
                    size="sm"
                    loading={busy === "approve-" + r.id}
                    onClick={() => void run("approve-" + r.id, () => apiPost(`/projects/${key}/join-requests/${encodeURIComponent(r.id)}/approve`), () => toast(r.name + " is in."))}
                  >
                    Approve
                  </Button>
                </div>
              </li>
            ))}
          </ul>
        </section>
      ) : null}

      {upgrading ? (
        <UpgradeDialog
          plan={plan}
          teamCount={data.team_count}
          limit={data.team_limit ?? 0}
          address={email.trim()}
          workspaceShortId={view.project.short_id}
          onClose={() => setUpgrading(false)}
        />
      ) : null}
      {sheet ? (
        <InviteLinkSheet
          link={sheet.link}
          workspace={view.project.name}
          inviter={me?.name ?? ""}
          days={sheet.group ? 3 : 7}
          group={sheet.group}
          onClose={() => setSheet(null)}
        />
      ) : null}
      {removing ? (
        <RemoveMemberDialog
          member={removing}
          onClose={() => setRemoving(null)}
          onRemove={() =>
            run("remove", () => apiDelete(`/projects/${key}/members/${encodeURIComponent(removing.user_id)}`), () => {
              toast(removing.name + " was removed.");
              setRemoving(null);
            })
          }
        />
      ) : null}
      {leaving ? (
        <LeaveDialog
          workspace={view.project.name}
          onClose={() => setLeaving(false)}
          onLeave={async () => {
            try {
              await apiPost(`/projects/${key}/leave`);
            } catch (e) {
              setFailure(errorText(e, SOMETHING_WRONG));
              setLeaving(false);
              return;
            }
            refresh();
            toast("You left " + view.project.name + ".");
            navigate("/", { replace: true });
          }}
        />
      ) : null}
      {handingOver ? (
        <HandOverDialog
          workspace={view.project.name}
          candidates={people.filter((m) => m.role !== "owner")}
          onClose={() => setHandingOver(false)}
          onOffer={(userId) =>
            run("handover", () => apiPost(`/projects/${key}/handover`, { user_id: userId }), () => {
              toast("Offer sent. Nothing changes until they accept.");
              setHandingOver(false);
            })
          }
        />
      ) : null}
    </div>
  );
}
