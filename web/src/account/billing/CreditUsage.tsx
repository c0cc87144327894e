import { apiRequest, useApiData } from "../../app/api/index.js";
import { groupDigits } from "../../app/format/index.js";
import { SettingsCard } from "../../app/settings/index.js";
import { creditsFromMilli, formatMoney, readableModel } from "./format.js";

interface Usage {
  days: { day: string; credits: number }[];
  by_kind: { kind: string; credits: number; times: number }[];
  by_agent: { agent_id: string; name: string | null; face: number; credits: number }[];
  recent: { at: string; agent: string | null; kind: string; model: string | null; credits_milli: number }[];
  own_keys_cents: { agent_id: string; name: string | null; face: number; credits: number }[];
}

const KIND_LABELS: Record<string, [string, string]> = {
  thinking: ["Agents at work", "Reading, thinking and writing in chat, tasks and files."],
  making: ["Made with code", "Code runs, charts and 3D models."],
  pictures: ["Pictures", "Pictures agents made on Vorpin's keys."],
  transcripts: ["Meeting transcripts", "Live captions and notes of meetings."],
};

/** What one charge was. */
export function chargeWhat(kind: string, model: string | null): string {
  switch (kind) {
    case "transcripts":
    case "transcript":
      return "Meeting transcript";
    case "picture":
    case "pictures":
      return "A picture";
    case "chart":
      return "A chart";
    case "model":
      return "A 3D model";
    case "run":
    case "making":
      return "A code run";
    default:
      return "A step on " + (model ? readableModel(model) : "an AI model");
  }
}

/** The last 30 UTC days ending today, with their credits (missing days count 0). */
export function lastThirtyDays(days: Usage["days"], now: number): { day: string; credits: number }[] {
  const byDay = new Map(days.map((d) => [d.day, d.credits]));
  const today = Date.UTC(new Date(now).getUTCFullYear(), new Date(now).getUTCMonth(), new Date(now).getUTCDate());
  return Array.from({ length: 30 }, (_, i) => {
    const day = new Date(today - (29 - i) * 86_400_000).toISOString().slice(0, 10);
    return { day, credits: byDay.get(day) ?? 0 };
  });
}

export function CreditUsage({ projectKey }: { projectKey: string }) {
  const { data } = useApiData(() => apiRequest<Usage>("/projects/" + encodeURIComponent(projectKey) + "/credits/usage"), [projectKey]);
  if (!data) return null;
  const days = lastThirtyDays(data.days, Date.now());
  const total = days.reduce((n, d) => n + d.credits, 0);
  const most = Math.max(0, ...days.map((d) => d.credits));
  return (
    <SettingsCard title="Where your credits went">
      <div className="usage-chart flex gap-half" role="img" aria-label={groupDigits(total) + " credits in the last 30 days"}>
        {days.map((d) => (
          <span
            key={d.day}
            className={d.credits > 0 ? "usage-bar grow bg-vor" : "usage-bar grow bg-vor is-empty"}
            title={d.day + ": " + groupDigits(d.credits)}
            style={d.credits > 0 ? { height: Math.max(4, (d.credits / (most || 1)) * 100) + "%" } : { height: "3px" }}
          />
        ))}
      </div>
      <p className="quiet-note">{groupDigits(total) + " credits in the last 30 days · most in a day: " + groupDigits(most)}</p>

      <h3 className="settings-subtitle text-16">This month, by kind</h3>
      {data.by_kind.length === 0 ? (
        <p className="quiet-note">Nothing used yet this month.</p>
      ) : (
        <ul className="stack-list usage-list">
          {data.by_kind.map((k) => (
            <li className="flex wrap items-baseline" key={k.kind}>
              <strong>{KIND_LABELS[k.kind]?.[0] ?? k.kind}</strong> <span className="quiet-note">{KIND_LABELS[k.kind]?.[1]}</span>
              <span>{groupDigits(k.credits) + " credits · " + k.times + (k.times === 1 ? " time" : " times")}</span>
            </li>
          ))}
        </ul>
      )}

      <h3 className="settings-subtitle text-16">This month, by agent</h3>
      {data.by_agent.length === 0 ? (
        <p className="quiet-note">No agent has used credits this month.</p>
      ) : (
        <ul className="stack-list usage-list">
          {data.by_agent.map((a) => (
            <li className="flex wrap items-baseline" key={a.agent_id}>
              <strong>{a.name ?? "A removed agent"}</strong>
              <span>{groupDigits(a.credits) + " credits"}</span>
            </li>
          ))}
        </ul>
      )}

      {data.recent.length > 0 ? (
        <>
          <h3 className="settings-subtitle text-16">Latest charges</h3>
          <table className="usage-table full-width text-14">
            <thead>
              <tr>
                <th className="text-left">When</th>
                <th className="text-left">Who</th>
                <th className="text-left">What</th>
                <th className="text-left">Credits</th>
              </tr>
            </thead>
            <tbody>
              {data.recent.map((r, i) => (
                <tr key={r.at + i}>
                  <td className="text-left">{new Date(r.at).toLocaleString(undefined, { day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" })}</td>
                  <td className="text-left">{r.kind === "transcripts" || r.kind === "transcript" ? "Meeting" : (r.agent ?? "A removed agent")}</td>
                  <td className="text-left">{chargeWhat(r.kind, r.model)}</td>
                  <td className="text-left">{creditsFromMilli(r.credits_milli)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </>
      ) : null}

      {data.own_keys_cents.length > 0 ? (
        <>
          <h3 className="settings-subtitle text-16">On your own keys this month</h3>
          <ul className="stack-list usage-list">
            {data.own_keys_cents.map((a) => (
              <li className="flex wrap items-baseline" key={a.agent_id}>
                <strong>{a.name ?? "A removed agent"}</strong>
                <span>{"about " + formatMoney(a.credits) + " at the provider's list price"}</span>
              </li>
            ))}
          </ul>
        </>
      ) : null}
    </SettingsCard>
  );
}
