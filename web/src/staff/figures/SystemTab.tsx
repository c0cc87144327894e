import { useApiData } from "../../app/api/index.js";
import { Spinner } from "../../app/ui/index.js";
import { staffApi } from "../api.js";
import { bytes, relative } from "../format.js";
import { LoadError } from "../pieces.js";

const SERVICES: Record<string, string> = {
  anthropic: "Anthropic", openai: "OpenAI", google: "Google Gemini", search: "Web search", meetings: "Video meetings", sandbox: "Code sandbox",
  push: "Push alerts", email: "Email", files: "File storage", payments: "Payments", keys: "Key encryption",
};

export function SystemTab() {
  const data = useApiData(() => staffApi.get<{ services: Record<string, { on: boolean; how: string }>; version: string; started_at: string | null; database_bytes: number; staff: string[] }>("/system"), []);
  const s = data.data;
  if (!s) return <section className="staff-section grid min-w-0"><LoadError error={data.error} />{data.error ? null : <Spinner label="Loading" />}</section>;
  const entries = Object.entries(s.services);
  const off = entries.filter(([, v]) => !v.on).length;
  return (
    <section className="staff-section grid min-w-0">
      <h2>{off > 0 ? off + " not switched on" : "Everything is switched on"}</h2>
      <ul className="bare-list grid gap-1-5 text-14">
        {entries.map(([key, v]) => (
          <li key={key}>
            <span className={v.on ? "dot is-on" : "dot"} aria-label={v.on ? "On" : "Off"} role="img" />
            <strong>{SERVICES[key] ?? key}</strong> <span className="staff-quiet quiet text-13">{(v.on ? "" : "Off. ") + v.how}</span>
          </li>
        ))}
      </ul>
      <p className="staff-quiet quiet text-13">Keys and addresses are set in Google Secret Manager; docs/SETUP.md says how for each.</p>
      <h3>The server</h3>
      <dl className="staff-facts grid flush text-13">
        <dt className="quiet">Version</dt><dd className="flush break-anywhere">{s.version}</dd>
        <dt className="quiet">Running since</dt><dd className="flush break-anywhere">{s.started_at ? relative(s.started_at) : "unknown"}</dd>
        <dt className="quiet">Database</dt><dd className="flush break-anywhere">{bytes(s.database_bytes)}</dd>
        <dt className="quiet">Staff</dt><dd className="flush break-anywhere">{s.staff.join(", ")}</dd>
      </dl>
    </section>
  );
}
