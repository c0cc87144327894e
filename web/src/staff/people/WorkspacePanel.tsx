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
    <div className="staff-panel">
      <p className="staff-badges">
        <StatusBadge tone={planTone(w.plan)}>{w.plan}</StatusBadge>
        <StatusBadge>{w.visibility === "public" ? (w.discoverable ? "Public, findable" : "Public") : "Private"}</StatusBadge>
        {w.suspended_at ? <StatusBadge tone="vor">Suspended</StatusBadge> : null}
        {w.read_only ? <StatusBadge tone="marmalade">Read-only</StatusBadge> : null}
      </p>
      <p className="staff-quiet">{w.short_id} · <RecordDates created={w.created_at} modified={w.modified_at} /></p>
      {w.suspended_at ? <p className="staff-note">{"Suspended " + date(w.suspended_at) + (w.suspended_reason ? ": " + w.suspended_reason : "")}</p> : null}
      <p className="staff-note">Staff see a workspace's setup and how much is in it, not its chat, tasks, files or boards. Those stay private unless something is reported.</p>
      <section>
        <h3>Plan and payment</h3>
        {sub ? (
          <dl className="staff-facts">
            <dt>Plan</dt><dd>{w.plan}</dd>
            <dt>Subscription</dt><dd>{sub.status === "past_due" ? "Payment failing" : sub.cancel_at_period_end ? "Ending" : sub.status}</dd>
            <dt>{sub.cancel_at_period_end ? "Ends" : "Renews"}</dt><dd>{date(sub.current_period_end) || "Not recorded"}</dd>
            <dt>Billed to</dt><dd>{sub.customer_email ?? "Not recorded"}</dd>
          </dl>
        ) : <p className="staff-quiet">{"Plan " + w.plan + ". Subscription: None"}</p>}
      </section>
      <section>
        <h3>Credits</h3>
        <dl className="staff-facts">
          <dt>This month's pool</dt><dd>{count(d.credits.monthly_left) + " left of " + count(d.credits.monthly_total)}</dd>
          <dt>Bought or given</dt><dd>{count(d.credits.bought_left)}</dd>
          <dt>Given by staff, ever</dt><dd>{count(d.gifts)}</dd>
          <dt>Used this month</dt><dd>{count(d.usage_month.credits)}</dd>
        </dl>
      </section>
      <section>
        <h3>This month</h3>
        <dl className="staff-facts">
          <dt>AI on Vorpin's keys</dt><dd>{dollarsFromMicro(d.usage_month.cost_micro)}</dd>
          <dt>Transcribed</dt><dd>{count(d.usage_month.transcript_minutes) + " of " + count(d.limits.transcript_minutes) + " min"}</dd>
          <dt>Pictures, charts and runs</dt><dd>{count(d.usage_month.made) + " of " + count(d.limits.made)}</dd>
          <dt>Meeting size</dt><dd>{count(d.limits.meeting)}</dd>
        </dl>
      </section>
      <section>
        <h3>How much is in it</h3>
        <dl className="staff-facts">
          <dt>Messages</dt><dd>{count(d.counts.messages) + " in " + count(d.counts.chats) + " chats"}</dd>
          <dt>Tasks</dt><dd>{count(d.counts.tasks_open) + " open, " + count(d.counts.tasks_done) + " done"}</dd>
          <dt>Files</dt><dd>{count(d.counts.files) + " (" + bytes(d.counts.file_bytes) + ")"}</dd>
          <dt>Boards and meetings</dt><dd>{count(d.counts.boards) + " boards, " + count(d.counts.meetings) + " meetings"}</dd>
          {d.reports > 0 ? <><dt>Reports</dt><dd>{count(d.reports)}</dd></> : null}
        </dl>
      </section>
      <section>
        <h3>{"People (" + people.length + " of " + d.limits.team + ")"}</h3>
        <ul className="staff-plain-list">
          {people.map((m) => (
            <li key={m.id}>
              <button type="button" className="text-button staff-link" onClick={() => nav.openPerson(m.id)}>{m.name + (m.role === "owner" ? " (owner)" : "")}</button>
              <StatusBadge>{m.role}</StatusBadge>
              <span className="staff-quiet">{"Active " + relative(m.last_active_at)}</span>
              <RecordDates created={m.created_at} modified={m.modified_at} />
            </li>
          ))}
        </ul>
      </section>
      <section>
        <h3>{"Agents (" + d.agents.length + ")"}</h3>
        <ul className="staff-plain-list">
          {d.agents.map((a, i) => (
            <li key={i}>
              <strong>{a.name}</strong>
              <span className="staff-quiet">{a.model ?? a.provider ?? "Vorpin's Choice"}</span>
              <StatusBadge tone={a.own_key ? "marmalade" : "grey"}>{a.own_key ? "Own key" : "Vorpin's keys"}</StatusBadge>
              {a.paused ? <StatusBadge tone="vor">Paused</StatusBadge> : null}
              <RecordDates created={a.created_at} modified={a.modified_at} />
            </li>
          ))}
        </ul>
      </section>
      <section>
        <h3>What you can do</h3>
        <div className="toolbar staff-actions">
          <Button variant="secondary" onClick={() => onAction("credits")}>Give credits</Button>
          <Button variant="secondary" disabled={sub !== null} onClick={() => onAction("plan")}>Change plan</Button>
          {w.suspended_at ? (
            <Button variant="secondary" onClick={() => onAction("lift")}>Lift suspension</Button>
          ) : (
            <Button variant="secondary" className="staff-danger-outline" onClick={() => onAction("suspend")}>Suspend workspace</Button>
          )}
        </div>
        {sub ? <p className="staff-quiet">This workspace has a subscription, so its plan follows what it pays for. Give credits instead, or ask the owner to change plan.</p> : null}
      </section>
    </div>
  );
}
