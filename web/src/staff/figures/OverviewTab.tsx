import { useMemo } from "react";
import { useApiData } from "../../app/api/index.js";
import { ActivityChart, chartColours, type ChartSeries, SortableTable, StaffChartCard, tooltipDay } from "../../app/ui/charts/index.js";
import { Button, Spinner } from "../../app/ui/index.js";
import { staffApi } from "../api.js";
import { useStaffNav } from "../console.js";
import { bytes, count, dollarsFromCents, dollarsFromMicro, nearest } from "../format.js";
import { LoadError, StatTile } from "../pieces.js";

export interface StaffOverview {
  reports_open: number;
  people: { total: number; active_1d: number; active_7d: number; active_30d: number; new_7d: number; suspended: number; closed: number };
  projects: { total: number; new_7d: number; public: number; free: number; basic: number; pro: number; suspended: number; read_only: number };
  agents: number;
  mrr_cents: number;
  subscriptions: { basic: number; pro: number; past_due: number; ending: number };
  ai_30d: { vorpin_micro: number; calls: number };
  own_key_30d_micro: number;
  meetings_30d: { count: number; minutes: number };
  transcript_minutes_month: number;
  storage_bytes: number;
  topups_30d: { count: number; credits: number };
  days: { day: string; signups: number; projects: number; messages: number; agent_messages: number }[];
  activation: { week: string; new: number; ready: number; activated: number; ready_two: number; week_two: number }[];
  sources: { source: string; d30: number; d90: number; made_project: number; paying: number }[];
  plugin_sales_30d: { cents: number; vorpin_cents: number };
}

/** The activation shares of the 8 weeks; none while no team is old enough. */
export function activationShares(weeks: StaffOverview["activation"]) {
  const sum = (k: "ready" | "activated" | "ready_two" | "week_two") => weeks.reduce((s, w) => s + w[k], 0);
  const ready = sum("ready"), activated = sum("activated"), readyTwo = sum("ready_two"), weekTwo = sum("week_two");
  return {
    ready, activated, readyTwo, weekTwo,
    activatedShare: ready === 0 ? null : nearest((activated / ready) * 100),
    weekTwoShare: readyTwo === 0 ? null : nearest((weekTwo / readyTwo) * 100),
  };
}

const SOURCE_LABELS: Record<string, string> = { direct: "Came straight in", "not known": "Not known (before this was kept)", invite: "Invited by a team" };
const ofText = (a: number, b: number) => (b === 0 ? "Too early" : a + " of " + b);

export function OverviewTab() {
  const data = useApiData(() => staffApi.get<StaffOverview>("/overview"), []);
  const nav = useStaffNav();
  const o = data.data;
  const days = useMemo(() => o?.days.map((d) => d.day) ?? [], [o]);
  const one = (key: "signups" | "projects", label: string): ChartSeries[] => [{ key, label, color: chartColours[0], value: (i) => o!.days[i]![key] }];
  const messageSeries = useMemo<ChartSeries[]>(() => (o ? [
    { key: "people", label: "People", color: chartColours[0], value: (i) => o.days[i]!.messages - o.days[i]!.agent_messages },
    { key: "agents", label: "Agents", color: chartColours[1], value: (i) => o.days[i]!.agent_messages },
  ] : []), [o]);
  if (!o) return <section className="staff-section grid min-w-0"><LoadError error={data.error} />{data.error ? null : <Spinner label="Loading" />}</section>;
  const sum = (key: "signups" | "projects") => o.days.reduce((s, d) => s + d[key], 0);
  const a = activationShares(o.activation);
  const paying = o.subscriptions.basic + o.subscriptions.pro;
  return (
    <section className="staff-section grid min-w-0">
      {o.reports_open > 0 ? (
        <div className="staff-alert row gap-3 rounded-md">
          <span>{o.reports_open + " open " + (o.reports_open === 1 ? "report" : "reports") + " waiting"}</span>
          <Button size="sm" onClick={() => nav.openTab("reports")}>Look now</Button>
        </div>
      ) : null}
      <div className="stat-grid grid">
        <StatTile label="People" value={count(o.people.total)} sub={o.people.active_7d + " active this week, " + o.people.new_7d + " new"} />
        <StatTile label="Active today" value={count(o.people.active_1d)} sub={o.people.active_30d + " in the last 30 days"} />
        <StatTile label="Workspaces" value={count(o.projects.total)} sub={o.projects.new_7d + " new this week, " + o.projects.public + " public"} />
        <StatTile label="Agents" value={count(o.agents)} sub="working in workspaces" />
        <StatTile label="Monthly revenue" value={dollarsFromCents(o.mrr_cents)} sub={paying + " paying: " + o.subscriptions.basic + " Basic, " + o.subscriptions.pro + " Pro"} tone="ok" />
        <StatTile label="Payments failing" value={count(o.subscriptions.past_due)} sub={o.subscriptions.ending + " set to end"} tone={o.subscriptions.past_due > 0 ? "vor" : "none"} />
        <StatTile label="AI on Vorpin's keys" value={dollarsFromMicro(o.ai_30d.vorpin_micro)} sub={o.ai_30d.calls + " model calls, 30 days"} />
        <StatTile label="AI on teams' own keys" value={dollarsFromMicro(o.own_key_30d_micro)} sub="30 days, paid by the teams" />
        <StatTile label="Meetings" value={count(o.meetings_30d.count)} sub={o.meetings_30d.minutes + " minutes in 30 days"} />
        <StatTile label="Transcribed" value={count(o.transcript_minutes_month) + " min"} sub="this month" />
        <StatTile label="Files stored" value={bytes(o.storage_bytes)} sub="all workspaces" />
        <StatTile label="Top-ups" value={count(o.topups_30d.count)} sub={o.topups_30d.credits + " credits in 30 days"} />
      </div>
      <div className="chart-grid-2 grid gap-3">
        <StaffChartCard title="Sign-ups" right={sum("signups") + " in 30 days"} table={{ head: ["Day", "Sign-ups"], rows: o.days.map((d) => [tooltipDay(d.day), d.signups]) }}>
          <ActivityChart days={days} series={one("signups", "Sign-ups")} label="Sign-ups by day" />
        </StaffChartCard>
        <StaffChartCard title="New workspaces" right={sum("projects") + " in 30 days"} table={{ head: ["Day", "New workspaces"], rows: o.days.map((d) => [tooltipDay(d.day), d.projects]) }}>
          <ActivityChart days={days} series={one("projects", "New workspaces")} label="New workspaces by day" />
        </StaffChartCard>
      </div>
      <StaffChartCard title="Messages" table={{ head: ["Day", "People", "Agents"], rows: o.days.map((d) => [tooltipDay(d.day), d.messages - d.agent_messages, d.agent_messages]) }}>
        <ActivityChart days={days} series={messageSeries} label="Messages by day, from people and agents" />
      </StaffChartCard>
      <h3>New teams, last 8 weeks</h3>
      <div className="stat-grid grid">
        <StatTile label="Activated" value={a.activatedShare === null ? "Too early" : a.activatedShare + "%"}
          sub={a.ready === 0 ? "Known 7 days after a team starts. Aim: 40%" : a.activated + " of " + a.ready + " teams old enough. Aim: 40%"}
          tone={a.activatedShare === null ? "none" : a.activatedShare >= 40 ? "ok" : "vor"} />
        <StatTile label="Active in week two" value={a.weekTwoShare === null ? "Too early" : a.weekTwoShare + "%"}
          sub={a.readyTwo === 0 ? "Known 14 days after a team starts. Under 30%: fix onboarding first" : a.weekTwo + " of " + a.readyTwo + " teams old enough. Under 30%: fix onboarding first"}
          tone={a.weekTwoShare === null ? "none" : a.weekTwoShare >= 30 ? "ok" : "vor"} />
      </div>
      <SortableTable aria-label="New teams by week">
        <thead><tr><th>Week of</th><th>New</th><th>Activated</th><th>Week two</th></tr></thead>
        <tbody>
          {o.activation.map((w) => (
            <tr key={w.week}>
              <td data-sort-value={w.week}>{new Date(w.week + "T12:00:00Z").toLocaleDateString(undefined, { day: "numeric", month: "short" })}</td>
              <td>{w.new}</td>
              <td>{w.new === 0 ? "" : ofText(w.activated, w.ready)}</td>
              <td>{w.new === 0 ? "" : ofText(w.week_two, w.ready_two)}</td>
            </tr>
          ))}
        </tbody>
      </SortableTable>
      <p className="staff-quiet quiet text-13">Activated: 3 or more people joined and someone used chat, tasks or a meeting in its first 7 days. Week two: used again in days 8 to 14. Agents do not count.</p>
      <h3>Where sign-ups come from, last 90 days</h3>
      {o.sources.length === 0 ? <p className="staff-quiet quiet text-13">No sign-ups in the last 90 days.</p> : (
        <SortableTable aria-label="Sign-up sources">
          <thead><tr><th>Source</th><th>30 days</th><th>90 days</th><th>Made a workspace</th><th>Paying</th></tr></thead>
          <tbody>
            {o.sources.map((s) => (
              <tr key={s.source}>
                <td>{SOURCE_LABELS[s.source] ?? s.source}</td><td>{s.d30}</td><td>{s.d90}</td>
                <td data-sort-value={s.made_project}>{s.made_project + (s.d90 > 0 ? " (" + nearest((s.made_project / s.d90) * 100) + "%)" : "")}</td>
                <td>{s.paying}</td>
              </tr>
            ))}
          </tbody>
        </SortableTable>
      )}
      <p className="staff-quiet quiet text-13">Sources come from the utm_source or "ref" of the first visit.</p>
      <div className="stat-grid grid">
        <StatTile label="On Free" value={count(o.projects.free)} />
        <StatTile label="On Basic" value={count(o.projects.basic)} />
        <StatTile label="On Pro" value={count(o.projects.pro)} />
      </div>
      <p className="staff-quiet quiet text-13">
        {o.people.suspended + " suspended people, " + o.people.closed + " closed accounts, " + o.projects.suspended + " suspended workspaces, " +
          o.projects.read_only + " read-only for being over their team limit. Plugin sales in 30 days: " + dollarsFromCents(o.plugin_sales_30d.cents) +
          " (Vorpin's share " + dollarsFromCents(o.plugin_sales_30d.vorpin_cents) + ")."}
      </p>
    </section>
  );
}
