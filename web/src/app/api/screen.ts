// Where a request was made from, as the feedback diagnostics group it: only
// surface names and ids, never names or free text from the address.

export interface ScreenRecord {
  surface: string;
  workspace_ref?: string;
  space_id?: string;
  object_id?: string;
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** A UUID in any case becomes lower case; anything else is absent. */
export function normaliseUuid(value: unknown): string | undefined {
  return typeof value === "string" && UUID.test(value) ? value.toLowerCase() : undefined;
}

function isShown(element: Element): boolean {
  if (element.closest("[hidden]")) return false;
  return element.getClientRects().length > 0;
}

function visibleSpaceId(): string | null {
  if (typeof document === "undefined") return null;
  const marked = Array.from(document.querySelectorAll("[data-feedback-space]")).filter(isShown);
  return marked.length > 0 ? marked[marked.length - 1]!.getAttribute("data-feedback-space") : null;
}

function record(surface: string, ids: Omit<ScreenRecord, "surface">): ScreenRecord {
  const screen: ScreenRecord = { surface };
  for (const key of ["workspace_ref", "space_id", "object_id"] as const) {
    if (ids[key] !== undefined) screen[key] = ids[key];
  }
  return screen;
}

function workspaceScreen(segments: string[], query: URLSearchParams): ScreenRecord {
  const [, ref, section, item] = segments;
  const workspace_ref = /^([0-9a-f]{8})(?:-|$)/i.exec(ref ?? "")?.[1]?.toLowerCase();
  const space_id = normaliseUuid(visibleSpaceId() ?? query.get("scope"));
  const ids = (object_id: unknown) => ({ workspace_ref, space_id, object_id: normaliseUuid(object_id) });
  switch (section) {
    case "chat":
      return record("chat", ids(item));
    case "tasks": {
      const task = normaliseUuid(query.get("task"));
      return record(task ? "task" : "tasks", ids(task));
    }
    case "files":
      return record("files", ids(query.get("folder")));
    case "meetings": {
      const meeting = normaliseUuid(item);
      return record(meeting ? "meeting" : "meetings", ids(meeting));
    }
    case "board":
      return record("whiteboard", ids(item));
    case "time":
      return record("time", ids(undefined));
    case "settings":
    case "agents":
    case "setup":
      return record("settings", ids(undefined));
    default:
      return record("workspace", ids(undefined));
  }
}

/** The screen record of a page address (by default the page's own). */
export function currentScreen(address: string = location.href): ScreenRecord {
  const url = new URL(address, "http://localhost/");
  const segments = url.pathname.split("/").filter((segment) => segment !== "");
  switch (segments[0]) {
    case "p":
      return workspaceScreen(segments, url.searchParams);
    case "tasks": {
      const task = normaliseUuid(url.searchParams.get("task"));
      return task ? record("task", { object_id: task }) : record("my_tasks", {});
    }
    case "files":
      return record("my_files", {});
    case "feedback":
      return record("feedback", {});
    case "account":
    case "keys":
      return record("settings", {});
    default:
      return record("other", {});
  }
}

/** The operation a service path counts as in the client event log. */
export function operationName(path: string, method: string): string {
  const bare = path.split(/[?#]/, 1)[0]!;
  const verb = method.toUpperCase();
  if (bare.includes("/feedback/reviewers/")) return "bot_draft";
  if (bare.endsWith("/messages")) return verb === "POST" ? "chat_send" : "chat_load";
  if (/\/tasks(?:\/|$)/.test(bare)) return verb === "GET" ? "task_load" : "task_save";
  if (bare.endsWith("/uploads")) return "file_prepare";
  if (/\/(?:file|files|uploads)\/[^/]+\/finish$/.test(bare)) return "file_finalize";
  return "api_request";
}
