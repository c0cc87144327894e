// What a report says about where it came from: the screen, the client, the
// connection and sync, and the screen's recent request outcomes.
import { clientEvents, type ClientEvent, currentScreen, type ScreenRecord } from "../../app/api/index.js";
import { isDesktopShell } from "../../app/desktop/index.js";
import { type SyncDomain, type SyncIncidentReport, syncProgress } from "../../app/sync/index.js";
import { chatBackground } from "../../app/ui/index.js";

export interface FeedbackDiagnosticsRecord {
  version: 1;
  surface: string;
  workspace_ref?: string;
  space_id?: string;
  object_id?: string;
  platform: "desktop" | "web";
  build: string;
  os: string;
  browser?: string;
  browser_major?: number;
  captured_at: string;
  online: boolean;
  theme: "dark" | "light";
  chat_background?: string;
  sync: { pending: number; busy: boolean; failed: boolean };
  sync_incident?: { captured_at: string; domains: SyncDomain[]; retry: string };
  events: ClientEvent[];
}

export const feedbackSurfaceLabels: Record<string, string> = {
  chat: "Chat", tasks: "Tasks", task: "Task", files: "Files", file: "File", meetings: "Meetings", meeting: "Meeting", whiteboard: "Whiteboard",
  time: "Time", workspace: "Workspace", my_tasks: "My tasks", my_files: "My files", feedback: "Feedback", settings: "Settings", other: "Other screen",
};

export const surfaceLabel = (surface: string) => feedbackSurfaceLabels[surface] ?? feedbackSurfaceLabels.other!;

const VERSION = /^\d{1,8}\.\d{1,8}\.\d{1,8}(?:-(?:alpha|beta|rc|dev)(?:\.\d+)?)?$/;

/** The shell's version when it has the usual form, else the given fallback. */
export function shellBuild(version: string | null | undefined, fallback: string): string {
  return version && VERSION.test(version) ? version : fallback;
}

/** In a browser: the name part of the page's main script, else the build's own version text. */
export function webBuild(doc: Document = document): string {
  for (const script of doc.querySelectorAll<HTMLScriptElement>("script[src]")) {
    const m = /\/assets\/index-([A-Za-z0-9_-]{8})\.js(?:$|\?)/.exec(script.getAttribute("src") ?? "");
    if (m) return m[1]!;
  }
  return (import.meta.env.VITE_APP_VERSION as string | undefined) || "dev";
}

export function platformInfo(userAgent = navigator.userAgent, platform = navigator.platform, touch = navigator.maxTouchPoints ?? 0) {
  let os = "other";
  if (/iPhone|iPad|iPod/.test(userAgent) || (platform === "MacIntel" && touch > 1)) os = "ios";
  else if (/Android/.test(userAgent)) os = "android";
  else if (/Windows/.test(userAgent)) os = "windows";
  else if (/Mac OS X|Macintosh/.test(userAgent)) os = "macos";
  else if (/Linux|X11/.test(userAgent)) os = "linux";
  const markers: [string, RegExp][] = [
    ["edge", /Edg(?:e|A|iOS)?\/(\d+)/],
    ["firefox", /(?:Firefox|FxiOS)\/(\d+)/],
    ["chrome", /(?:Chrome|CriOS)\/(\d+)/],
    ["safari", /Version\/(\d+)[^ ]* (?:Mobile\/\S+ )?Safari\//],
  ];
  for (const [browser, marker] of markers) {
    const m = marker.exec(userAgent);
    if (m) return { os, browser, browser_major: Math.min(999, Number(m[1])) };
  }
  return { os, browser: "other" };
}

const sameScreen = (a: ScreenRecord, b: ScreenRecord) =>
  a.surface === b.surface && a.workspace_ref === b.workspace_ref && a.space_id === b.space_id && a.object_id === b.object_id;

/** The screen's client events of this person, the last `limit`. */
export function screenEvents(uid: string, screen: ScreenRecord, limit = 10): ClientEvent[] {
  return clientEvents()
    .filter((e) => e.uid === uid && sameScreen(e.screen, screen))
    .map((e) => e.event)
    .slice(-limit);
}

function visibleBackground(): string | undefined {
  const marked = [...document.querySelectorAll("[data-chat-background]")].filter((e) => e.getClientRects().length > 0);
  const key = marked.at(-1)?.getAttribute("data-chat-background") ?? null;
  return key && chatBackground(key) ? key : undefined;
}

export interface SnapshotOptions {
  uid: string;
  build: string;
  incident?: SyncIncidentReport;
}

export function diagnosticsSnapshot({ uid, build, incident }: SnapshotOptions): FeedbackDiagnosticsRecord {
  const screen = currentScreen();
  const { os, browser, browser_major } = platformInfo();
  const progress = syncProgress(uid).domains;
  const domains = Object.values(progress);
  const record: FeedbackDiagnosticsRecord = {
    version: 1,
    ...(incident ? { surface: screen.surface } : screen),
    platform: isDesktopShell ? "desktop" : "web",
    build,
    os,
    ...(isDesktopShell ? {} : { browser, ...(browser_major !== undefined ? { browser_major } : {}) }),
    captured_at: new Date().toISOString(),
    online: navigator.onLine !== false,
    theme: document.documentElement.getAttribute("data-theme") === "dark" ? "dark" : "light",
    sync: {
      pending: Math.min(9_999, domains.reduce((n, d) => n + d.pending, 0)),
      busy: domains.some((d) => d.busy),
      failed: domains.some((d) => d.failed),
    },
    events: incident ? [] : screenEvents(uid, screen),
  };
  if (screen.surface === "chat") {
    const background = visibleBackground();
    if (background) record.chat_background = background;
  }
  if (incident) record.sync_incident = { captured_at: incident.captured_at, domains: incident.domains, retry: incident.retry };
  return record;
}

const OPERATIONS: Record<string, string> = {
  api_request: "Vorpin request", chat_send: "Sending a chat message", chat_load: "Loading chat", task_load: "Loading tasks", task_save: "Saving a task",
  file_prepare: "Preparing an upload", file_chunk: "Transferring a file", file_resume: "Resuming an upload", file_finalize: "Finalizing an upload",
  sync: "Sync", client_error: "App error", bot_draft: "Company bot draft",
};

/** One event as a line: operation and outcome, status and code. */
export function feedbackEventText(e: ClientEvent): string {
  const parts = [(OPERATIONS[String(e.operation)] ?? String(e.operation ?? "Request")) + " · " + String(e.outcome ?? "")];
  if (typeof e.status === "number" && e.status > 0) parts.push("HTTP " + e.status);
  if (typeof e.code === "string" && e.code) parts.push(e.code.replace(/_/g, " "));
  return parts.join(" · ");
}

const FAILED = new Set(["failed", "offline", "timed_out", "timeout"]);

/** The request id of the screen's most recent failed, offline or timed-out event, if any. */
export function failedRequestId(events: readonly ClientEvent[]): string | undefined {
  for (const e of [...events].reverse()) {
    if (e.operation === "bot_draft") continue;
    if (FAILED.has(String(e.outcome)) && typeof e.request_id === "string") return e.request_id;
  }
  return undefined;
}

export const isFailure = (e: ClientEvent) => FAILED.has(String(e.outcome)) && e.operation !== "bot_draft";
