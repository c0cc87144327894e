import { useState } from "react";
import { useApiData } from "../../app/api/index.js";
import { SidePanel } from "../../app/ui/charts/index.js";
import { Button, Spinner, useToast } from "../../app/ui/index.js";
import { type StaffPersonDetail, staffApi } from "../api.js";
import { REVIEWER_EMAIL, useStaffNav } from "../console.js";
import { date, dateTime, relative } from "../format.js";
import { changeError, LoadError, planTone, ReasonDialog, StatusBadge } from "../pieces.js";
import { AccountRemovalDialog } from "./AccountRemovalDialog.js";

type Action = "suspend" | "unsuspend" | "close" | "reviewer" | "remove" | "reset";

export function PersonPanel({ id, onClose, onChanged }: { id: string; onClose(): void; onChanged(): void }) {
  const detail = useApiData(() => staffApi.person(id), [id]);
  const [action, setAction] = useState<Action | null>(null);
  const nav = useStaffNav();
  const toast = useToast();
  const d = detail.data;
  const name = d?.person.name ?? "Person";

  const change = async (method: "POST" | "DELETE", path: string, reason: string, done: string) => {
    try {
      await staffApi.change(method, "/people/" + encodeURIComponent(id) + path, { reason });
    } catch (e) {
      throw new Error(changeError(e));
    }
    detail.reload();
    onChanged();
    toast(done);
  };

  return (
    <SidePanel title={name} onClose={onClose}>
      <LoadError error={detail.error} />
      {!d ? (detail.error ? null : <Spinner label="Loading" />) : (
        <PersonBody d={d} onAction={setAction} openWorkspace={nav.openWorkspace} />
      )}
      {d && action === "suspend" ? (
        <ReasonDialog
          title={"Suspend " + name + "?"}
          intro="They are signed out of Vorpin at once and see that their account is suspended. Their workspaces carry on without them."
          confirm="Suspend"
          onConfirm={(reason) => change("POST", "/suspend", reason, "Suspended.")}
          onClose={() => setAction(null)}
        />
      ) : null}
      {d && action === "unsuspend" ? (
        <ReasonDialog
          title={"Let " + name + " back in?"}
          intro="They can sign in again at once."
          confirm="Let them back in"
          onConfirm={(reason) => change("DELETE", "/suspend", reason, "They can sign in again.")}
          onClose={() => setAction(null)}
        />
      ) : null}
      {d && action === "close" ? (
        <ReasonDialog
          title={"Close " + name + "'s account?"}
          intro="This closes the account for breaking the rules. It cannot be undone from here."
          confirm="Close the account"
          danger
          onConfirm={(reason) => change("POST", "/close", reason, "Account closed.")}
          onClose={() => setAction(null)}
        />
      ) : null}
      {d && action === "reviewer" ? (
        <ReasonDialog
          title="Enable reviewer Pro access?"
          intro="Workspaces the reviewer makes from now on start on Pro."
          confirm="Enable reviewer Pro"
          onConfirm={(reason) => change("POST", "/reviewer", reason, "Future reviewer workspaces will start on Pro.")}
          onClose={() => setAction(null)}
        />
      ) : null}
      {d && (action === "remove" || action === "reset") ? (
        <AccountRemovalDialog
          personId={id}
          name={name}
          mode={action}
          onClose={() => setAction(null)}
          onStarted={() => {
            detail.reload();
            onChanged();
            toast(action === "remove" ? "Account disabled. Permanent cleanup is running." : "Reviewer reset started. Sign-in is preserved.");
          }}
        />
      ) : null}
    </SidePanel>
  );
}

function PersonBody({ d, onAction, openWorkspace }: { d: StaffPersonDetail; onAction(a: Action): void; openWorkspace(shortId: string): void }) {
  const p = d.person;
  const closed = p.closed_at !== null;
  const reviewer = !!p.email && p.email.toLowerCase() === REVIEWER_EMAIL.toLowerCase();
  return (
    <div className="staff-panel grid">
      <section className="grid gap-2">
        <h3 className="row wrap gap-1-5 flush text-15">
          Account {d.staff ? <StatusBadge tone="agent">Staff</StatusBadge> : null}
          {closed ? <StatusBadge tone="vor">Closed</StatusBadge> : null}
          {p.suspended_at ? <StatusBadge tone="marmalade">Suspended</StatusBadge> : null}
        </h3>
        <dl className="staff-facts grid flush text-13">
          <dt className="quiet">Email</dt><dd className="flush break-anywhere">{p.email ?? "none"}</dd>
          <dt className="quiet">Created</dt><dd className="flush break-anywhere">{dateTime(p.created_at)}</dd>
          <dt className="quiet">Modified</dt><dd className="flush break-anywhere">{dateTime(p.modified_at) || "Not recorded"}</dd>
          <dt className="quiet">Last active</dt><dd className="flush break-anywhere">{relative(p.last_active_at)}</dd>
          <dt className="quiet">Time zone</dt><dd className="flush break-anywhere">{p.time_zone ?? "Not recorded"}</dd>
          <dt className="quiet">Reports they made</dt><dd className="flush break-anywhere">{d.reports_by}</dd>
        </dl>
        {p.suspended_at ? <p className="staff-note flush bg-subtle rounded-sm text-13">{"Suspended " + date(p.suspended_at) + (p.suspended_reason ? ": " + p.suspended_reason : "")}</p> : null}
        {closed ? <p className="staff-note flush bg-subtle rounded-sm text-13">{"Closed " + date(p.closed_at) + (p.closed_reason ? ": " + p.closed_reason : "")}</p> : null}
      </section>
      <section className="grid gap-2">
        <h3 className="row wrap gap-1-5 flush text-15">{"Workspaces (" + d.projects.length + ")"}</h3>
        {d.projects.length === 0 ? <p className="staff-quiet quiet text-13">Not in any workspace.</p> : (
          <ul className="staff-plain-list bare-list grid gap-1-5">
            {d.projects.map((w) => (
              <li key={w.short_id}>
                <button type="button" className="text-button staff-link underline" onClick={() => openWorkspace(w.short_id)}>{w.name}</button>
                {w.owner ? <StatusBadge tone="ok">owner</StatusBadge> : null}
                <StatusBadge tone={planTone(w.plan)}>{w.plan}</StatusBadge>
                <span className="staff-quiet quiet text-13">{w.people + (w.people === 1 ? " person" : " people")}</span>
              </li>
            ))}
          </ul>
        )}
      </section>
      {!d.staff && !closed ? (
        <section className="grid gap-2">
          <h3 className="row wrap gap-1-5 flush text-15">What you can do</h3>
          <div className="toolbar gap-2">
            {p.suspended_at ? (
              <Button variant="secondary" onClick={() => onAction("unsuspend")}>Let them back in</Button>
            ) : (
              <Button variant="secondary" onClick={() => onAction("suspend")}>Suspend sign-in</Button>
            )}
            <Button variant="secondary" className="staff-danger-outline" onClick={() => onAction("close")}>Close the account</Button>
          </div>
          <p className="staff-quiet quiet text-13">Suspending stops them signing in and keeps everything; you can let them back in. Closing deletes the account for good, after the waiting period in the terms.</p>
        </section>
      ) : null}
      {reviewer && !closed ? (
        <section className="grid gap-2">
          <h3 className="row wrap gap-1-5 flush text-15">Store reviewer setup</h3>
          <div className="toolbar gap-2">
            {d.reviewer_enabled ? <span className="staff-quiet quiet text-13">Future reviewer workspaces start on Pro.</span> : (
              <Button variant="secondary" onClick={() => onAction("reviewer")}>Enable Pro for future workspaces</Button>
            )}
            <Button variant="secondary" onClick={() => onAction("reset")}>Reset reviewer demo…</Button>
          </div>
        </section>
      ) : null}
      <section className="grid gap-2">
        <h3 className="row wrap gap-1-5 flush text-15">Permanent removal</h3>
        <p className="staff-quiet quiet text-13">The account and every workspace it owns are erased. Its memberships elsewhere are removed; what it shared in other workspaces stays, shown as "Former member".</p>
        <Button variant="secondary" className="staff-danger-outline" onClick={() => onAction("remove")}>Remove account and owned workspaces…</Button>
      </section>
    </div>
  );
}
