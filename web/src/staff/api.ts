// The staff routes under the API's "/admin", with the records they answer.
import { apiPost, apiPut, apiRequest } from "../app/api/index.js";

export interface StaffPersonSummary {
  id: string; name: string; email: string | null; suspended_at: string | null; closed_at: string | null;
  projects: number; owned: number; last_active_at: string | null; created_at: string; modified_at: string | null;
}
export interface StaffPersonDetail {
  person: {
    name: string; email: string | null; created_at: string; modified_at: string | null; last_active_at: string | null; time_zone: string | null;
    suspended_at: string | null; suspended_reason: string | null; closed_at: string | null; closed_reason: string | null;
  };
  staff: boolean;
  reports_by: number;
  projects: { short_id: string; name: string; owner: boolean; plan: string; people: number; created_at: string; modified_at: string | null }[];
  reviewer_enabled: boolean;
}
export interface StaffWorkspaceSummary {
  short_id: string; name: string; suspended_at: string | null; read_only: boolean; owner_email: string | null; owner_name: string | null;
  plan: string; subscription: string | null; people: number; agents: number; credits_month: number; last_active: string | null;
  created_at: string; modified_at: string | null;
}
export interface StaffWorkspaceDetail {
  project: {
    name: string; short_id: string; plan: string; visibility: string; discoverable: boolean; suspended_at: string | null; suspended_reason: string | null;
    read_only: boolean; owner_id: string | null; created_at: string; modified_at: string | null;
  };
  subscription: { status: string; cancel_at_period_end: boolean; current_period_end: string | null; customer_email: string | null } | null;
  credits: { monthly_left: number; monthly_total: number; bought_left: number };
  gifts: number;
  usage_month: { credits: number; cost_micro: number; transcript_minutes: number; made: number };
  limits: { transcript_minutes: number; made: number; meeting: number; team: number };
  counts: { messages: number; chats: number; tasks_open: number; tasks_done: number; files: number; file_bytes: number; boards: number; meetings: number };
  reports: number;
  members: { id: string; name: string; email: string | null; role: string; kind: string; last_active_at: string | null; created_at: string; modified_at: string | null }[];
  agents: { name: string; model: string | null; provider: string | null; own_key: boolean; paused: boolean; created_at: string | null; modified_at: string | null }[];
}
export interface RemovalReview {
  projects: { id: string; name: string; short_id: string }[];
  confirmation: string;
  removal: { completed_at: string | null; needs_retry: boolean } | null;
}
export interface StaffLogEntry {
  id: string; staff_name: string; action: string; note: string | null; created_at: string;
  project_short_id: string | null; target_type: string | null; target_id: string | null;
}
export interface ModerationReport {
  id: string; project_name: string; project_short_id: string; reason: string; target_type: string; reporter_name: string;
  created_at: string; handled_at: string | null; snapshot: { author_name?: string; body?: string; name?: string };
  note: string | null; status: string; resolution: string | null;
}
export interface PluginSummary {
  id: string; name: string; version: string; publisher_name: string; price_cents: number; skills: number; servers: number; connectors: number;
  created_at: string; updated_at: string;
}
export interface PluginDetail {
  id: string; name: string; version: string; price_cents: number; description: string;
  manifest: {
    mcp_servers: { name: string; url: string; needs_token: boolean; note: string }[];
    connectors: string[];
    skills: { name: string; description: string; body: string; files: Record<string, string> }[];
  };
}

const q = (params: Record<string, string | number | null | undefined>) => {
  const query = new URLSearchParams();
  for (const [k, v] of Object.entries(params)) if (v !== null && v !== undefined && v !== "") query.set(k, String(v));
  const text = query.toString();
  return text ? "?" + text : "";
};

export const staffApi = {
  me: () => apiRequest<{ staff?: unknown }>("/admin/me"),
  people: (query: string, offset: number, sort: string) =>
    apiRequest<{ people: StaffPersonSummary[] }>("/admin/people" + q({ q: query, offset, sort: sort === "original" ? null : sort })),
  person: (id: string) => apiRequest<StaffPersonDetail>("/admin/people/" + encodeURIComponent(id)),
  workspaces: (query: string, plan: string | null, offset: number, sort: string) =>
    apiRequest<{ projects: StaffWorkspaceSummary[] }>("/admin/projects" + q({ q: query, plan, offset, sort: sort === "original" ? null : sort })),
  workspace: (shortId: string) => apiRequest<StaffWorkspaceDetail>("/admin/projects/" + encodeURIComponent(shortId)),
  /** Every change carries its reason, a lifted suspension included. */
  change: (method: "POST" | "DELETE", path: string, body: Record<string, unknown>) =>
    apiRequest<unknown>("/admin" + path, { method, body: JSON.stringify(body), headers: { "Content-Type": "application/json" } }),
  removal: (personId: string, mode: "remove" | "reset") =>
    apiRequest<RemovalReview>("/admin/people/" + encodeURIComponent(personId) + (mode === "remove" ? "/remove" : "/review-reset")),
  log: () => apiRequest<{ log: StaffLogEntry[] }>("/admin/log"),
  reports: (status: string) => apiRequest<{ reports: ModerationReport[] }>("/admin/reports" + q({ status })),
  reportContext: (id: string) => apiRequest<{ messages: { id: string; author: string; body: string; deleted: boolean; reported: boolean }[] }>(
    "/admin/reports/" + encodeURIComponent(id) + "/context"),
  resolve: (id: string, action: string, note: string) => apiPost("/admin/reports/" + encodeURIComponent(id) + "/resolve", note ? { action, note } : { action }),
  plugins: () => apiRequest<{ plugins: PluginSummary[] }>("/admin/plugins"),
  plugin: (id: string) => apiRequest<{ plugin: PluginDetail }>("/admin/plugins/" + encodeURIComponent(id)),
  review: (id: string, decision: "approve" | "reject", note: string) => apiPost("/admin/plugins/" + encodeURIComponent(id) + "/review", { decision, note }),
  priceChange: (body: { plan: string; old_price: string; new_price: string; effective_date: string }) => apiPost<{ sent: number }>("/admin/price-change", body),
  githubApp: () => apiRequest<{ configured: boolean; slug: string | null; created_at: string | null; modified_at: string | null; action: string; manifest: unknown }>("/admin/github-app"),
  githubComplete: (code: string, state: string) => apiPost<{ slug: string }>("/admin/github-app/complete", { code, state }),
  put: <T = unknown>(path: string, body: unknown) => apiPut<T>("/admin" + path, body),
  post: <T = unknown>(path: string, body: unknown) => apiPost<T>("/admin" + path, body),
  get: <T>(path: string) => apiRequest<T>("/admin" + path),
};
