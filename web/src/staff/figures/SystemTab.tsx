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
  if (!s) return <section className="staff-section"><LoadError error={data.error} />{data.error ? null : <Spinner label="Loading" />}</section>;
  const entries = Object.entries(s.services);
  const off = entries.filter(([, v]) => !v.on).length;
  return (
    <section className="staff-section">
      <h2>{off > 0 ? off + " not switched on" : "Everything is switched on"}</h2>
      <ul className="staff-services">
        {entries.map(([key, v]) => (
          <li key={key}>
            <span className={v.on ? "dot is-on" : "dot"} aria-label={v.on ? "On" : "Off"} role="img" />
            <strong>{SERVICES[key] ?? key}</strong> <span className="staff-quiet">{(v.on ? "" : "Off. ") + v.how}</span>
          </li>
        ))}
      </ul>
      <p className="staff-quiet">Keys and addresses are set in Google Secret Manager; docs/SETUP.md says how for each.</p>
      <h3>The server</h3>
      <dl className="staff-facts">
        <dt>Version</dt><dd>{s.version}</dd>
        <dt>Running since</dt><dd>{s.started_at ? relative(s.started_at) : "unknown"}</dd>
        <dt>Database</dt><dd>{bytes(s.database_bytes)}</dd>
        <dt>Staff</dt><dd>{s.staff.join(", ")}</dd>
      </dl>
    </section>
  );
}
