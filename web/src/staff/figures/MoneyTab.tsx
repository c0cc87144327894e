import { useMemo } from "react";
import { useApiData } from "../../app/api/index.js";
import { ActivityChart, chartColours, type ChartSeries, SortableTable, StaffChartCard, tooltipDay } from "../../app/ui/charts/index.js";
import { Spinner } from "../../app/ui/index.js";
import { staffApi } from "../api.js";
import { useStaffNav } from "../console.js";
import { count, date, dollarsFromCents } from "../format.js";
import { LoadError, StatTile } from "../pieces.js";

export interface StaffMoney {
  subscriptions: { short_id: string; name: string; customer_email: string | null; plan: "basic" | "pro"; status: string; cancel_at_period_end: boolean; current_period_end: string | null; created_at: string; updated_at: string }[];
  prices_cents: { basic: number; pro: number };
  paystack: { basic: string; pro: string } | null;
  topups: { short_id: string; name: string; credits: number; minor: number; paid: boolean; created_at: string }[];
  gifts: { short_id: string; name: string; credits: number; created_at: string }[];
  plugin_sales: { short_id: string; plugin: string; name: string; amount_cents: number; vorpin_cents: number; publisher_cents: number; paid_out_at: string | null; created_at: string }[];
  revenue_days: { day: string; cents: number }[];
}

/** Paying subscriptions (active or with a failing payment), their monthly revenue and the failing ones. */
export function moneyFigures(m: Pick<StaffMoney, "subscriptions" | "prices_cents">) {
  const paying = m.subscriptions.filter((s) => s.status === "active" || s.status === "past_due");
  return {
    paying: paying.length,
    revenue: paying.reduce((sum, s) => sum + (m.prices_cents[s.plan] ?? 0), 0),
    failing: m.subscriptions.filter((s) => s.status === "past_due").length,
  };
}

export function MoneyTab() {
  const data = useApiData(() => staffApi.get<StaffMoney>("/money"), []);
  const nav = useStaffNav();
  const m = data.data;
  const series = useMemo<ChartSeries[]>(() => (m ? [{ key: "cents", label: "Revenue", color: chartColours[0], value: (i) => m.revenue_days[i]!.cents }] : []), [m]);
  const days = useMemo(() => m?.revenue_days.map((d) => d.day) ?? [], [m]);
  if (!m) return <section className="staff-section grid min-w-0"><LoadError error={data.error} />{data.error ? null : <Spinner label="Loading" />}</section>;
  const f = moneyFigures(m);
  const paid = m.topups.filter((t) => t.paid);
  const open = (shortId: string) => () => nav.openWorkspace(shortId);
  return (
    <section className="staff-section grid min-w-0">
      <div className="stat-grid grid">
        <StatTile label="Monthly revenue" value={dollarsFromCents(f.revenue)} sub={f.paying + " paying workspaces"} tone="ok" />
        <StatTile label="Payments failing" value={count(f.failing)} sub="retried for 7 days" tone={f.failing > 0 ? "vor" : "none"} />
        <StatTile label="Top-ups, 90 days" value={count(paid.length)} sub={count(paid.reduce((s, t) => s + t.credits, 0)) + " credits"} />
        <StatTile label="Plugin sales" value={dollarsFromCents(m.plugin_sales.reduce((s, p) => s + p.amount_cents, 0))}
          sub={"Vorpin's share " + dollarsFromCents(m.plugin_sales.reduce((s, p) => s + p.vorpin_cents, 0))} />
      </div>
      {m.paystack ? (
        <section>
          <h3>What Paystack charges</h3>
          <p>{"Basic: " + m.paystack.basic + " a month (" + dollarsFromCents(m.prices_cents.basic) + " shown)"}</p>
          <p>{"Pro: " + m.paystack.pro + " a month (" + dollarsFromCents(m.prices_cents.pro) + " shown)"}</p>
        </section>
      ) : null}
      <StaffChartCard title="Paid credit top-ups, 90 days" table={{ head: ["Date", "Revenue"], rows: m.revenue_days.map((d) => [tooltipDay(d.day), dollarsFromCents(d.cents)]) }}>
        <ActivityChart days={days} series={series} format={(v) => dollarsFromCents(Math.round(v))} label="Paid credit top-ups by day" />
      </StaffChartCard>
      <h3>{"Subscriptions (" + m.subscriptions.length + ")"}</h3>
      <SortableTable aria-label="Subscriptions">
        <thead><tr><th>Workspace</th><th>Plan</th><th>Status</th><th>Renewal / end</th><th>Created</th><th>Modified</th></tr></thead>
        <tbody>
          {m.subscriptions.map((s, i) => (
            <tr key={i} onClick={open(s.short_id)}>
              <td>{s.name}<br /><span className="staff-quiet quiet text-13">{s.customer_email ?? ""}</span></td><td>{s.plan}</td>
              <td>{s.status + (s.cancel_at_period_end ? ", canceling" : "")}</td>
              <td data-sort-value={s.current_period_end ?? ""}>{date(s.current_period_end)}</td>
              <td data-sort-value={s.created_at}>{date(s.created_at)}</td><td data-sort-value={s.updated_at}>{date(s.updated_at)}</td>
            </tr>
          ))}
        </tbody>
      </SortableTable>
      <h3>Credit top-ups, 90 days</h3>
      <SortableTable aria-label="Credit top-ups">
        <thead><tr><th>Workspace</th><th>Credits</th><th>Amount</th><th>Paid</th><th>Created</th></tr></thead>
        <tbody>
          {m.topups.map((t, i) => (
            <tr key={i} onClick={open(t.short_id)}>
              <td>{t.name}</td><td>{count(t.credits)}</td><td>{dollarsFromCents(t.minor)}</td><td>{t.paid ? "Yes" : "No"}</td>
              <td data-sort-value={t.created_at}>{date(t.created_at)}</td>
            </tr>
          ))}
        </tbody>
      </SortableTable>
      <p className="staff-quiet quiet text-13">Payment status reflects the credit ledger. Purchase records are immutable.</p>
      <h3>Credits given by staff</h3>
      <SortableTable aria-label="Credits given by staff">
        <thead><tr><th>Workspace</th><th>Credits</th><th>Created</th></tr></thead>
        <tbody>
          {m.gifts.map((g, i) => (
            <tr key={i} onClick={open(g.short_id)}><td>{g.name}</td><td>{count(g.credits)}</td><td data-sort-value={g.created_at}>{date(g.created_at)}</td></tr>
          ))}
        </tbody>
      </SortableTable>
      <p className="staff-quiet quiet text-13">Ledger entries are immutable.</p>
      <h3>Plugin sales</h3>
      <SortableTable aria-label="Plugin sales">
        <thead><tr><th>Plugin</th><th>Workspace</th><th>Amount</th><th>Payout</th><th>Created</th><th>Paid out</th></tr></thead>
        <tbody>
          {m.plugin_sales.map((p, i) => (
            <tr key={i} onClick={open(p.short_id)}>
              <td>{p.plugin}</td><td>{p.name}</td><td>{dollarsFromCents(p.amount_cents)}</td>
              <td>{p.paid_out_at ? "Paid" : "Owe " + dollarsFromCents(p.publisher_cents)}</td>
              <td data-sort-value={p.created_at}>{date(p.created_at)}</td><td>{p.paid_out_at ? date(p.paid_out_at) : "Not yet"}</td>
            </tr>
          ))}
        </tbody>
      </SortableTable>
    </section>
  );
}
