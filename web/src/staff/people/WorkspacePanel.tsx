import { useId, useState } from "react";
import { useApiData } from "../../app/api/index.js";
import { SidePanel } from "../../app/ui/charts/index.js";
import { Button, Spinner, useToast } from "../../app/ui/index.js";
import { type StaffWorkspaceDetail, staffApi } from "../api.js";
import { useStaffNav } from "../console.js";
import { bytes, count, date, dollarsFromMicro, relative } from "../format.js";
import { changeError, LoadError, planTone, ReasonDialog, RecordDates, StatusBadge } from "../pieces.js";

type Action = "credits" | "plan" | "suspend" | "lift";

export function WorkspacePanel({ shortId, onClose, onChanged }: { shortId: string; onClose(): void; onChanged(): void }) {
  const detail = useApiData(() => staffApi.workspace(shortId), [shortId]);
  const [action, setAction] = useState<Action | null>(null);
  const [credits, setCredits] = useState("1000");
  const [plan, setPlan] = useState("pro");
  const toast = useToast();
  const creditsId = useId();
  const planId = useId();
  const d = detail.data;
  const name = d?.project.name ?? shortId;

  const change = async (method: "POST" | "DELETE", path: string, body: Record<string, unknown>, done: string) => {
    try {
      await staffApi.change(method, "/projects/" + encodeURIComponent(shortId) + path, body);
    } catch (e) {
      throw new Error(changeError(e));
    }
    detail.reload();
    onChanged();
    toast(done);
  };
  const close = () => setAction(null);

  return (
    <SidePanel title={name} onClose={onClose}>
      <LoadError error={detail.error} />
      {!d ? (detail.error ? null : <Spinner label="Loading" />) : <WorkspaceBody d={d} onAction={setAction} />}
      {action === "credits" ? (
        <ReasonDialog
          title="Give credits"
          intro="They work like bought credits and never run out."
          confirm="Give credits"
          extra={
            <div className="field">
              <label className="field-label" htmlFor={creditsId}>Credits</label>
              <input id={creditsId} className="field-input" inputMode="numeric" value={credits} onChange={(e) => setCredits(e.target.value.replace(/\D/g, "").slice(0, 7))} />
            </div>
          }
          onConfirm={(reason) => {
            const n = Number(credits);
            if (!Number.isInteger(n) || n < 1) return Promise.reject(new Error("Give at least 1 credit."));
            return change("POST", "/credits", { credits: n, reason }, count(n) + " credits given.");
          }}
          onClose={close}
        />
      ) : null}
      {action === "plan" ? (
        <ReasonDialog
          title="Change plan"
          confirm="Change plan"
          extra={
            <div className="field">
              <label className="field-label" htmlFor={planId}>Plan</label>
              <select id={planId} className="field-input" value={plan} onChange={(e) => setPlan(e.target.value)}>
                <option value="free">Free</option>
                <option value="basic">Basic</option>
                <option value="pro">Pro</option>
              </select>
            </div>
          }
          onConfirm={(reason) => change("POST", "/plan", { plan, reason }, "Plan changed.")}
          onClose={close}
        />
      ) : null}
      {action === "suspend" ? (
        <ReasonDialog
          title={"Suspend " + name + "?"}
          intro="Its team can't open it until the suspension is lifted. Nothing in it is deleted."
          confirm="Suspend workspace"
          danger
          onConfirm={(reason) => change("POST", "/suspend", { reason }, "Workspace suspended.")}
          onClose={close}
        />
      ) : null}
      {action === "lift" ? (
        <ReasonDialog
          title={"Lift the suspension of " + name + "?"}
          intro="Its team can open it again at once."
          confirm="Lift suspension"
          onConfirm={(reason) => change("DELETE", "/suspend", { reason }, "Suspension lifted.")}
          onClose={close}
        />
      ) : null}
    </SidePanel>
  );
}

function WorkspaceBody({ d, onAction }: { d: StaffWorkspaceDetail; onAction(a: Action): void }) {
  const nav = useStaffNav();
  const w = d.project;
  const sub = d.subscription;
  const people = d.members.filter((m) => m.kind === "person");
  return (
    <div className="staff-panel grid">
      <p className="flex wrap gap-1-5 flush">
        <StatusBadge tone={planTone(w.plan)}>{w.plan}</StatusBadge>
        <StatusBadge>{w.visibility === "public" ? (w.discoverable ? "Public, findable" : "Public") : "Private"}</StatusBadge>
        {w.suspended_at ? <StatusBadge tone="vor">Suspended</StatusBadge> : null}
        {w.read_only ? <StatusBadge tone="marmalade">Read-only</StatusBadge> : null}
      </p>
      <p className="staff-quiet quiet text-13">{w.short_id} · <RecordDates created={w.created_at} modified={w.modified_at} /></p>
      {w.suspended_at ? <p className="staff-note flush bg-subtle rounded-sm text-13">{"Suspended " + date(w.suspended_at) + (w.suspended_reason ? ": " + w.suspended_reason : "")}</p> : null}
      <p className="staff-note flush bg-subtle rounded-sm text-13">Staff see a workspace's setup and how much is in it, not its chat, tasks, files or boards. Those stay private unless something is reported.</p>
      <section className="grid gap-2">
        <h3 className="row wrap gap-1-5 flush text-15">Plan and payment</h3>
        {sub ? (
          <dl className="staff-facts grid flush text-13">
            <dt className="quiet">Plan</dt><dd className="flush break-anywhere">{w.plan}</dd>
            <dt className="quiet">Subscription</dt><dd className="flush break-anywhere">{sub.status === "past_due" ? "Payment failing" : sub.cancel_at_period_end ? "Ending" : sub.status}</dd>
            <dt className="quiet">{sub.cancel_at_period_end ? "Ends" : "Renews"}</dt><dd className="flush break-anywhere">{date(sub.current_period_end) || "Not recorded"}</dd>
            <dt className="quiet">Billed to</dt><dd className="flush break-anywhere">{sub.customer_email ?? "Not recorded"}</dd>
          </dl>
        ) : <p className="staff-quiet quiet text-13">{"Plan " + w.plan + ". Subscription: None"}</p>}
      </section>
      <section className="grid gap-2">
        <h3 className="row wrap gap-1-5 flush text-15">Credits</h3>
        <dl className="staff-facts grid flush text-13">
          <dt className="quiet">This month's pool</dt><dd className="flush break-anywhere">{count(d.credits.monthly_left) + " left of " + count(d.credits.monthly_total)}</dd>
          <dt className="quiet">Bought or given</dt><dd className="flush break-anywhere">{count(d.credits.bought_left)}</dd>
          <dt className="quiet">Given by staff, ever</dt><dd className="flush break-anywhere">{count(d.gifts)}</dd>
          <dt className="quiet">Used this month</dt><dd className="flush break-anywhere">{count(d.usage_month.credits)}</dd>
        </dl>
      </section>
      <section className="grid gap-2">
        <h3 className="row wrap gap-1-5 flush text-15">This month</h3>
        <dl className="staff-facts grid flush text-13">
          <dt className="quiet">AI on Vorpin's keys</dt><dd className="flush break-anywhere">{dollarsFromMicro(d.usage_month.cost_micro)}</dd>
          <dt className="quiet">Transcribed</dt><dd className="flush break-anywhere">{count(d.usage_month.transcript_minutes) + " of " + count(d.limits.transcript_minutes) + " min"}</dd>
          <dt className="quiet">Pictures, charts and runs</dt><dd className="flush break-anywhere">{count(d.usage_month.made) + " of " + count(d.limits.made)}</dd>
          <dt className="quiet">Meeting size</dt><dd className="flush break-anywhere">{count(d.limits.meeting)}</dd>
        </dl>
      </section>
      <section className="grid gap-2">
        <h3 className="row wrap gap-1-5 flush text-15">How much is in it</h3>
        <dl className="staff-facts grid flush text-13">
          <dt className="quiet">Messages</dt><dd className="flush break-anywhere">{count(d.counts.messages) + " in " + count(d.counts.chats) + " chats"}</dd>
          <dt className="quiet">Tasks</dt><dd className="flush break-anywhere">{count(d.counts.tasks_open) + " open, " + count(d.counts.tasks_done) + " done"}</dd>
          <dt className="quiet">Files</dt><dd className="flush break-anywhere">{count(d.counts.files) + " (" + bytes(d.counts.file_bytes) + ")"}</dd>
          <dt className="quiet">Boards and meetings</dt><dd className="flush break-anywhere">{count(d.counts.boards) + " boards, " + count(d.counts.meetings) + " meetings"}</dd>
          {d.reports > 0 ? <><dt className="quiet">Reports</dt><dd className="flush break-anywhere">{count(d.reports)}</dd></> : null}
        </dl>
      </section>
      <section className="grid gap-2">
        <h3 className="row wrap gap-1-5 flush text-15">{"People (" + people.length + " of " + d.limits.team + ")"}</h3>
        <ul className="staff-plain-list bare-list grid gap-1-5">
          {people.map((m) => (
            <li key={m.id}>
              <button type="button" className="text-button staff-link underline" onClick={() => nav.openPerson(m.id)}>{m.name + (m.role === "owner" ? " (owner)" : "")}</button>
              <StatusBadge>{m.role}</StatusBadge>
              <span className="staff-quiet quiet text-13">{"Active " + relative(m.last_active_at)}</span>
              <RecordDates created={m.created_at} modified={m.modified_at} />
            </li>
          ))}
        </ul>
      </section>
      <section className="grid gap-2">
        <h3 className="row wrap gap-1-5 flush text-15">{"Agents (" + d.agents.length + ")"}</h3>
        <ul className="staff-plain-list bare-list grid gap-1-5">
          {d.agents.map((a, i) => (
            <li key={i}>
              <strong>{a.name}</strong>
              <span className="staff-quiet quiet text-13">{a.model ?? a.provider ?? "Vorpin's Choice"}</span>
              <StatusBadge tone={a.own_key ? "marmalade" : "grey"}>{a.own_key ? "Own key" : "Vorpin's keys"}</StatusBadge>
              {a.paused ? <StatusBadge tone="vor">Paused</StatusBadge> : null}
              <RecordDates created={a.created_at} modified={a.modified_at} />
            </li>
          ))}
        </ul>
      </section>
      <section className="grid gap-2">
        <h3 className="row wrap gap-1-5 flush text-15">What you can do</h3>
        <div className="toolbar gap-2">
          <Button variant="secondary" onClick={() => onAction("credits")}>Give credits</Button>
          <Button variant="secondary" disabled={sub !== null} onClick={() => onAction("plan")}>Change plan</Button>
          {w.suspended_at ? (
            <Button variant="secondary" onClick={() => onAction("lift")}>Lift suspension</Button>
          ) : (
            <Button variant="secondary" className="staff-danger-outline" onClick={() => onAction("suspend")}>Suspend workspace</Button>
          )}
        </div>
        {sub ? <p className="staff-quiet quiet text-13">This workspace has a subscription, so its plan follows what it pays for. Give credits instead, or ask the owner to change plan.</p> : null}
      </section>
    </div>
  );
}
