import { useMemo, useState } from "react";
import { useApiData } from "../../app/api/index.js";
import { ActivityChart, chartColours, type ChartSeries, ShareBar, SortableTable, StaffChartCard, tooltipDay } from "../../app/ui/charts/index.js";
import { Spinner } from "../../app/ui/index.js";
import { staffApi } from "../api.js";
import { useStaffNav } from "../console.js";
import { count, dollarsFromMicro, nearest } from "../format.js";
import { LoadError, planTone, StatTile, StatusBadge } from "../pieces.js";

interface ModelUse { model: string; calls: number; tokens_in: number; tokens_out: number; tokens_cached: number; cost: number; charged_milli?: number }
export interface StaffAi {
  days_shown: number;
  days: { day: string; live: number; cached: number; vorpin: number; own: number }[];
  vorpin: ModelUse[];
  own: ModelUse[];
  cache_models: { model: string; name: string; provider: string; tokens_in: number; tokens_cached: number }[];
  cache_features: { feature: string | null; tokens_in: number; tokens_cached: number }[];
  cache_projects: { short_id: string; name: string; tokens_in: number; tokens_cached: number }[];
  saving: { vorpin_micro: number; own_micro: number; vorpin_at_90_micro: number };
  made: { what: string; times: number; charged_milli: number }[];
  top: { short_id: string; name: string; plan: string; cost: number }[];
}

const FEATURES: Record<string, string> = {
  agent: "Agents at work", board: "Whiteboard", suggest: "Suggested replies", notes: "Meeting notes", sight: "Pictures and sound",
  picture: "Making pictures", reread: "Catching up on a workspace",
};
const PROVIDERS: Record<string, string> = { anthropic: "Anthropic", openai: "OpenAI", google: "Google" };
const MADE: Record<string, string> = { picture: "Pictures", run: "Code runs", chart: "Charts", model: "3D models", transcript: "Meeting transcripts" };

/** The share of a day's input read from the cache, or none without input. */
export const cacheShare = (cached: number, input: number): number | null => (input > 0 ? nearest((cached / input) * 100) : null);

function HitList({ title, rows, onOpen }: { title: string; rows: { key: string; name: string; input: number; cached: number }[]; onOpen?: (key: string) => void }) {
  return (
    <section className="hit-list">
      <h3>{title}</h3>
      {rows.length === 0 ? <p className="staff-quiet quiet text-13">No model calls.</p> : (
        <ul className="staff-plain-list bare-list grid gap-1-5">
          {rows.map((r) => {
            const share = r.input > 0 ? nearest((r.cached / r.input) * 100) : 0;
            const body = <><span className="break-anywhere">{r.name}</span><span>{share + "%"}</span><span className="staff-quiet quiet text-13">{count(r.input) + " tokens"}</span><ShareBar share={share} /></>;
            return <li key={r.key} className="hit-row full-width text-left">{onOpen ? <button type="button" className="text-button staff-link underline hit-open no-underline full-width text-left" onClick={() => onOpen(r.key)}>{body}</button> : body}</li>;
          })}
        </ul>
      )}
    </section>
  );
}

export function AiUsageTab() {
  const [days, setDays] = useState(30);
  const data = useApiData(() => staffApi.get<StaffAi>("/ai?days=" + days), [days]);
  const nav = useStaffNav();
  const a = data.data;
  const dayKeys = useMemo(() => a?.days.map((d) => d.day) ?? [], [a]);
  const inputSeries = useMemo<ChartSeries[]>(() => (a ? [
    { key: "live", label: "Live", color: chartColours[0], value: (i) => a.days[i]!.live },
    { key: "cached", label: "Cached", color: chartColours[1], value: (i) => a.days[i]!.cached },
  ] : []), [a]);
  const shareSeries = useMemo<ChartSeries[]>(() => (a ? [
    { key: "share", label: "From the cache", color: chartColours[0], value: (i) => cacheShare(a.days[i]!.cached, a.days[i]!.live + a.days[i]!.cached) },
  ] : []), [a]);
  const costSeries = useMemo<ChartSeries[]>(() => (a ? [
    { key: "vorpin", label: "Vorpin's keys", color: chartColours[0], value: (i) => a.days[i]!.vorpin },
    { key: "own", label: "Teams' own keys", color: chartColours[1], value: (i) => a.days[i]!.own },
  ] : []), [a]);

  const periods = (
    <div className="staff-switch inline-flex wrap gap-1 border-line rounded-pill" role="group" aria-label="Period">
      {[7, 30, 90].map((n) => <button className="pointer rounded-pill ink" key={n} type="button" aria-pressed={days === n} onClick={() => setDays(n)}>{"Last " + n + " days"}</button>)}
    </div>
  );
  if (!a) return <section className="staff-section grid min-w-0">{periods}<LoadError error={data.error} />{data.error ? null : <Spinner label="Loading" />}</section>;
  const n = a.days_shown;
  const live = a.days.reduce((s, d) => s + d.live, 0);
  const cached = a.days.reduce((s, d) => s + d.cached, 0);
  const all = live + cached;
  const share = all === 0 ? 0 : nearest((cached / all) * 100);
  const vorpinCost = a.vorpin.reduce((s, m) => s + m.cost, 0);
  const ownCost = a.own.reduce((s, m) => s + m.cost, 0);
  const calls = a.vorpin.reduce((s, m) => s + m.calls, 0);
  const vIn = a.vorpin.reduce((s, m) => s + m.tokens_in, 0);
  const vCached = a.vorpin.reduce((s, m) => s + m.tokens_cached, 0);
  const merged = new Map<string, { key: string; name: string; input: number; cached: number }>();
  for (const m of a.cache_models) {
    const old = merged.get(m.model);
    const name = m.provider && m.name ? (PROVIDERS[m.provider] ?? m.provider) + " · " + m.name : m.model;
    merged.set(m.model, { key: m.model, name, input: (old?.input ?? 0) + m.tokens_in, cached: (old?.cached ?? 0) + m.tokens_cached });
  }
  const models = [...merged.values()].sort((x, y) => y.input - x.input).slice(0, 8);
  const modelTable = (rows: ModelUse[], credits: boolean) => rows.length === 0 ? <p className="staff-quiet quiet text-13">{"None in the last " + n + " days."}</p> : (
    <SortableTable>
      <thead><tr><th>Model</th><th>Calls</th><th>Tokens in / out</th><th>Cached %</th><th>Cost</th>{credits ? <th>Credits</th> : null}</tr></thead>
      <tbody>
        {rows.map((m) => (
          <tr key={m.model}>
            <td>{m.model}</td><td>{count(m.calls)}</td><td data-sort-value={m.tokens_in}>{count(m.tokens_in) + " / " + count(m.tokens_out)}</td>
            <td>{(m.tokens_in > 0 ? nearest((m.tokens_cached / m.tokens_in) * 100) : 0) + "%"}</td>
            <td data-sort-value={m.cost}>{dollarsFromMicro(m.cost)}</td>{credits ? <td>{count(nearest((m.charged_milli ?? 0) / 1000))}</td> : null}
          </tr>
        ))}
      </tbody>
    </SortableTable>
  );
  return (
    <section className={"staff-section grid min-w-0" + (data.loading ? " is-reloading" : "")}>
      {periods}
      <p className="flush text-16 semibold">{all === 0 ? "No model calls in the last " + n + " days." : share + "% of the input sent to models came from the cache."}</p>
      <StaffChartCard title="Input sent to models, by day" right={count(all) + " tokens"}
        table={{ head: ["Day", "Live", "Cached", "From the cache"], rows: a.days.map((d) => {
          const s = cacheShare(d.cached, d.live + d.cached);
          return [tooltipDay(d.day), d.live, d.cached, s === null ? "None" : s + "%"];
        }) }}>
        <ActivityChart days={dayKeys} series={inputSeries} dates={false} label="Input tokens by day, live and from the cache" />
        <h4 className="chart-subtitle text-13 semibold">Share from the cache</h4>
        <ActivityChart days={dayKeys} series={shareSeries} kind="line" percent height={80} label="Share of input from the cache by day" />
      </StaffChartCard>
      <div className="hit-lists grid gap-3">
        <HitList title="Hit rate by model" rows={models} />
        <HitList title="Hit rate by feature" rows={a.cache_features.map((f) => ({ key: f.feature ?? "", name: f.feature ? FEATURES[f.feature] ?? f.feature : "Before this was recorded", input: f.tokens_in, cached: f.tokens_cached }))} />
        <HitList title="Hit rate by workspace" rows={a.cache_projects.map((p) => ({ key: p.short_id, name: p.name, input: p.tokens_in, cached: p.tokens_cached }))} onOpen={nav.openWorkspace} />
      </div>
      <p>{"Saved by caching, estimated: " + dollarsFromMicro(a.saving.vorpin_micro) + " on Vorpin's keys and " + dollarsFromMicro(a.saving.own_micro) + " for teams on their own keys."}</p>
      <p className="staff-quiet quiet text-13">That is the cached input times the gap between the normal and the cached input price; writing to the cache is not counted.</p>
      <p>{"What if? At a 90% hit rate, this period would have saved about " + dollarsFromMicro(a.saving.vorpin_at_90_micro) + " on Vorpin's keys, " +
        dollarsFromMicro(Math.max(0, a.saving.vorpin_at_90_micro - a.saving.vorpin_micro)) + " more."}</p>
      <div className="stat-grid grid">
        <StatTile label="On Vorpin's keys" value={dollarsFromMicro(vorpinCost)} sub={n + " days, at list prices"} />
        <StatTile label="On teams' own keys" value={dollarsFromMicro(ownCost)} sub="paid by the teams" />
        <StatTile label="Model calls" value={count(calls)} sub={"on Vorpin's keys, " + (vIn > 0 ? nearest((vCached / vIn) * 100) : 0) + "% of input from cache"} />
        <StatTile label="Things made" value={count(a.made.reduce((s, x) => s + x.times, 0))} sub="past the included ones" />
      </div>
      <StaffChartCard title="AI cost by day" right={dollarsFromMicro(vorpinCost + ownCost) + " in " + n + " days"}
        table={{ head: ["Day", "Vorpin's keys", "Teams' own keys"], rows: a.days.map((d) => [tooltipDay(d.day), dollarsFromMicro(d.vorpin), dollarsFromMicro(d.own)]) }}>
        <ActivityChart days={dayKeys} series={costSeries} format={dollarsFromMicro} label="AI cost by day on Vorpin's keys and teams' own keys" />
      </StaffChartCard>
      <h3>On Vorpin's keys, by model</h3>
      {modelTable(a.vorpin, true)}
      <h3>On teams' own keys, by model</h3>
      {modelTable(a.own, false)}
      <h3>Things made, charged in credits</h3>
      <ul className="staff-plain-list bare-list grid gap-1-5">
        {a.made.map((m) => <li key={m.what}>{(MADE[m.what] ?? m.what) + ": " + m.times + " times, " + nearest(m.charged_milli / 1000) + " credits"}</li>)}
      </ul>
      <h3>The workspaces that cost Vorpin the most</h3>
      {a.top.length === 0 ? <p className="staff-quiet quiet text-13">None.</p> : (
        <ul className="staff-plain-list bare-list grid gap-1-5">
          {a.top.map((t) => (
            <li key={t.short_id}>
              <button type="button" className="text-button staff-link underline" onClick={() => nav.openWorkspace(t.short_id)}>{t.name}</button>
              <StatusBadge tone={planTone(t.plan)}>{t.plan}</StatusBadge> <span>{dollarsFromMicro(t.cost)}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
