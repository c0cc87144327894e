import type { FeedbackDiagnosticsRecord } from "./diagnostics.js";
import { feedbackEventText, surfaceLabel } from "./diagnostics.js";
import { chatBackground } from "../../app/ui/index.js";

const OS: Record<string, string> = { macos: "macOS", windows: "Windows", linux: "Linux", ios: "iOS", android: "Android", other: "Other" };
const BROWSERS: Record<string, string> = { safari: "Safari", chrome: "Chrome", firefox: "Firefox", edge: "Edge", other: "Other" };
const RETRY: Record<string, string> = {
  not_requested: "No manual retry yet", in_progress: "Retry in progress", partially_retried: "Some affected areas have been retried",
  still_failing: "Still needs attention after retry", recovered: "Sync recovered",
};

function sizeBucket(bytes: unknown): string | null {
  if (typeof bytes !== "number") return null;
  if (bytes < 1_048_576) return "Under 1 MB";
  if (bytes < 10_485_760) return "1–10 MB";
  if (bytes < 104_857_600) return "10–100 MB";
  return "100 MB or more";
}

export function FeedbackDiagnosticsView({ record, composing }: { record: FeedbackDiagnosticsRecord; composing: boolean }) {
  const sync = record.sync.failed ? "Needs attention" : record.sync.busy ? "In progress" : "Idle";
  const rows: [string, string | undefined][] = [
    ["Current screen", surfaceLabel(record.surface)],
    ["Captured at", new Date(record.captured_at).toLocaleString()],
    ["Client build", (record.platform === "desktop" ? "Desktop " : "Web ") + record.build],
    ["Operating system", OS[record.os] ?? record.os],
    ["Browser", record.browser ? (BROWSERS[record.browser] ?? record.browser) + (record.browser_major ? " " + record.browser_major : "") : undefined],
    ["Theme", record.theme === "dark" ? "Dark" : "Light"],
    ["Chat background", record.chat_background ? chatBackground(record.chat_background)?.label : undefined],
    ["Connection", record.online ? "Online" : "Offline"],
    ["Sync", sync + " · " + record.sync.pending + " pending"],
    ["Affected sync", record.sync_incident?.domains.map((d) => (d === "messages" ? "Chats" : "Tasks")).join(", ")],
    ["Retry status", record.sync_incident ? RETRY[record.sync_incident.retry] : undefined],
    ["Workspace reference", record.workspace_ref],
    ["Space ID", record.space_id],
    ["Item ID", record.object_id],
  ];
  return (
    <details className="feedback-details" open={!composing}>
      <summary className="pointer">Technical details included</summary>
      {composing ? <p className="quiet-note">Vorpin support receives these details with your feedback.</p> : null}
      <dl className="feedback-rows grid gap-1 text-13">
        {rows
          .filter((r): r is [string, string] => !!r[1])
          .map(([label, value]) => (
            <div className="grid gap-2" key={label}>
              <dt className="quiet">{label}</dt>
              <dd className="flush break-anywhere">{value}</dd>
            </div>
          ))}
      </dl>
      {record.sync_incident ? null : (
        <>
          <h4>Recent events</h4>
          {record.events.length === 0 ? (
            <p className="quiet-note">No recent events recorded on this screen.</p>
          ) : (
            <ul className="bare-list feedback-events text-13">
              {record.events.map((e, i) => (
                <li className="stack" key={String(e.at) + i}>
                  <strong>{feedbackEventText(e)}</strong>
                  <span className="quiet-note">
                    {[
                      new Date(String(e.at)).toLocaleTimeString(),
                      typeof e.elapsed_ms === "number" ? e.elapsed_ms + " ms" : null,
                      typeof e.retries === "number" ? e.retries + " retries" : null,
                      sizeBucket(e.bytes),
                      typeof e.request_id === "string" ? "Request ID " + e.request_id : null,
                    ]
                      .filter(Boolean)
                      .join(" · ")}
                  </span>
                </li>
              ))}
            </ul>
          )}
        </>
      )}
    </details>
  );
}
