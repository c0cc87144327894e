// Which draft a request to open Feedback belongs to, and what the report is tied to.
import type { OpenFeedbackDetail } from "../../app/sync/index.js";
import type { FeedbackDiagnosticsRecord } from "./diagnostics.js";

export interface ChatDraft {
  description: string;
  kind: string;
  conversationId?: string;
}

export interface FeedbackRequest extends OpenFeedbackDetail {
  chatDraft?: ChatDraft;
  fileId?: string;
  agentUserId?: string;
}

export interface Capture {
  status: "capturing" | "ready" | "failed";
  image?: string;
  message?: string;
  omitted?: number;
}

export interface Draft {
  key: string;
  scopeKey: string;
  /** The sync incident's key, for drafts opened from one. */
  incidentKey: string | null;
  origin: { workspace: string | null; spaceId: string | null; unresolved: boolean; request: FeedbackRequest };
  context: FeedbackDiagnosticsRecord;
  screenKey: string;
  capture: Capture;
  /** The report's id, made when the draft opens and kept for every retry. */
  reportId: string;
}

interface ListedWorkspace {
  id: string;
  short_id: string;
}

/** The workspace of a request or the address, as the short id of a listed workspace. */
export function resolveWorkspace(asked: string | undefined, pathname: string, listed: readonly ListedWorkspace[]): string | null {
  const ref = asked ?? (/^\/p\/([^/]+)/.exec(pathname)?.[1] ?? null);
  if (!ref) return null;
  const lower = ref.toLowerCase();
  const hit = listed.find((w) => w.id === lower || w.short_id === lower || lower.startsWith(w.short_id + "-"));
  return hit?.short_id ?? null;
}

function lastVisibleSpace(): string | null {
  const marked = [...document.querySelectorAll("[data-feedback-space]")].filter((e) => e.getClientRects().length > 0);
  return marked.at(-1)?.getAttribute("data-feedback-space") ?? null;
}

/** The Space of a request, the screen, or the address; "main" and "all" are none. */
export function resolveSpace(asked: string | undefined, search: string, visible: () => string | null = lastVisibleSpace): string | null {
  const value = asked ?? visible() ?? new URLSearchParams(search).get("scope");
  return value && value !== "main" && value !== "all" ? value : null;
}

/** A screen showing one conversation or task, without a Space, cannot be tied to the workspace. */
export function unresolvedScreen(pathname: string, search: string): boolean {
  const segments = pathname.split("/").filter(Boolean);
  const conversation = segments[0] === "p" && segments[2] === "chat" && segments[3] !== undefined && segments[3] !== "list";
  const task = new URLSearchParams(search).get("task");
  return conversation || (task !== null && task !== "new");
}

/** The screen as feedback compares it: the path without the slug and the query keys that change what is shown. */
export function feedbackScreenKey(pathname: string, search: string): string {
  const path = pathname.replace(/^\/p\/([0-9a-f]{8})-[^/]*/i, "/p/$1");
  const q = new URLSearchParams(search);
  return JSON.stringify([path, q.get("scope") ?? "", q.get("task") ?? "", q.get("folder") ?? ""]);
}

export function incidentKey(r: FeedbackRequest): string | null {
  const i = r.syncIncident;
  return i ? "sync/" + i.id + "/" + [...i.domains].sort().join(",") + "/" + i.retry : null;
}

/** The existing draft a request returns to: the same incident, else the last of the same scope without one; chat drafts always start anew. */
export function reusableDraft(drafts: readonly Draft[], request: FeedbackRequest, scopeKey: string): Draft | null {
  if (request.chatDraft) return null;
  const incident = incidentKey(request);
  const matching = drafts.filter((d) => (incident ? d.incidentKey === incident : d.incidentKey === null && d.scopeKey === scopeKey));
  return matching.at(-1) ?? null;
}
