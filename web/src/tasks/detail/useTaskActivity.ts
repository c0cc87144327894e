// A task's comments and history, kept per task: answers for a task that is
// no longer open are dropped, realtime frames add and remove comments, and a
// comment deleted at once comes back when the service refuses.
import { useCallback, useEffect, useRef, useState } from "react";
import { ApiError } from "../../app/api/errors.js";
import { apiDelete, apiPost, apiRequest } from "../../app/api/request.js";
import type { Attachment } from "../../app/files/index.js";
import { useRealtime } from "../../app/realtime/useRealtime.js";
import type { TaskActivityEvent } from "./activityText.js";
import { errorText } from "./useSaveState.js";

export interface TaskComment {
  id: string;
  body: string;
  author_id: string | null;
  author_name: string;
  author_kind: string;
  author_avatar: string | null;
  created_at: string;
  files: Attachment[];
}

interface HistoryPage {
  events: TaskActivityEvent[];
  next: { at: string; id: string } | null;
}

export interface ActivityRequests {
  get<T>(path: string): Promise<T>;
  post<T>(path: string, body: unknown): Promise<T>;
  remove(path: string): Promise<unknown>;
}

const service: ActivityRequests = { get: (p) => apiRequest(p), post: (p, b) => apiPost(p, b), remove: (p) => apiDelete(p) };

export const HISTORY_FAILED = "Task history could not be loaded. Try again.";
export const COMMENTS_FAILED = "Comments could not be loaded. Try again.";
export const COMMENT_NOT_SENT = "Comment did not send. Your draft is retained.";
export const COMMENT_NOT_DELETED = "That comment could not be deleted. It is back.";

const hidden = (e: unknown) => e instanceof ApiError && (e.status === 403 || e.status === 404);
const enc = encodeURIComponent;

function byId<T extends { id: string }>(list: T[], more: T[]): T[] {
  const known = new Set(list.map((x) => x.id));
  return [...list, ...more.filter((x) => !known.has(x.id))];
}

export function useTaskActivity(taskId: string, parentOf: (id: string) => string | null, requests: ActivityRequests = service) {
  const [comments, setComments] = useState<TaskComment[]>([]);
  const [events, setEvents] = useState<TaskActivityEvent[]>([]);
  const [next, setNext] = useState<HistoryPage["next"]>(null);
  const [error, setError] = useState<string | null>(null);
  const [loaded, setLoaded] = useState(false);
  const shown = useRef(comments);
  shown.current = comments;
  const current = useRef(taskId);
  current.current = taskId;
  const reloadTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const loadHistory = useCallback(async () => {
    const id = taskId;
    const page = await requests.get<HistoryPage>(`/tasks/${enc(id)}/activity?limit=50`);
    if (current.current !== id) return;
    setEvents((old) => byId(page.events, old));
    setNext((old) => old ?? page.next);
  }, [taskId, requests]);

  const load = useCallback(async () => {
    const id = taskId;
    setError(null);
    const [c, h] = await Promise.allSettled([
      requests.get<{ comments: TaskComment[] }>(`/tasks/${enc(id)}/comments`),
      requests.get<HistoryPage>(`/tasks/${enc(id)}/activity?limit=50`),
    ]);
    if (current.current !== id) return;
    if (c.status === "fulfilled") setComments(c.value.comments);
    if (h.status === "fulfilled") {
      setEvents(h.value.events);
      setNext(h.value.next);
    }
    const failed = [h, c].find((r) => r.status === "rejected" && !hidden(r.reason));
    if (failed) setError(failed === h ? HISTORY_FAILED : COMMENTS_FAILED);
    setLoaded(true);
  }, [taskId, requests]);

  useEffect(() => {
    setComments([]);
    setEvents([]);
    setNext(null);
    setLoaded(false);
    void load();
    return () => clearTimeout(reloadTimer.current);
  }, [load]);

  useRealtime((frame) => {
    const f = frame as Record<string, any>;
    if (f.type === "task.comment" && f.task_id === taskId && f.comment) setComments((old) => byId(old, [f.comment as TaskComment]));
    if (f.type === "task.comment_deleted" && f.task_id === taskId) setComments((old) => old.filter((c) => c.id !== f.comment_id));
    if (f.type === "task.changed" && f.task && (f.task.id === taskId || parentOf(f.task.id) === taskId)) {
      clearTimeout(reloadTimer.current);
      reloadTimer.current = setTimeout(() => void loadHistory().catch(() => {}), 700);
    }
  });

  const loadEarlier = async () => {
    if (!next) return;
    const id = taskId;
    try {
      const page = await requests.get<HistoryPage>(`/tasks/${enc(id)}/activity?limit=50&before_at=${enc(next.at)}&before_id=${enc(next.id)}`);
      if (current.current !== id) return;
      setEvents((old) => byId(old, page.events));
      setNext(page.next);
    } catch {
      if (current.current === id) setError(HISTORY_FAILED);
    }
  };

  /** Sends a comment; throws the sentence to show when it did not go. */
  const addComment = async (clientId: string, body: string, attachmentIds: string[] = []): Promise<void> => {
    const id = taskId;
    try {
      const { comment } = await requests.post<{ comment: TaskComment }>(`/tasks/${enc(id)}/comments`, { client_id: clientId, body, attachment_ids: attachmentIds });
      if (current.current !== id) return;
      setComments((old) => byId(old, [comment]));
      void loadHistory().catch(() => {});
    } catch (e) {
      throw new Error(errorText(e, COMMENT_NOT_SENT));
    }
  };

  /** Removes a comment at once; a refusal puts it back where it was. Answers the sentence for a refusal. */
  const deleteComment = async (commentId: string): Promise<string | null> => {
    const id = taskId;
    const at = shown.current.findIndex((c) => c.id === commentId);
    const removed = at >= 0 ? { comment: shown.current[at]!, at } : null;
    setComments((old) => old.filter((c) => c.id !== commentId));
    try {
      await requests.remove(`/comments/${enc(commentId)}`);
      return null;
    } catch (e) {
      if (e instanceof ApiError && e.status === 404) return null;
      if (current.current === id && removed) {
        setComments((old) => (old.some((c) => c.id === commentId) ? old : [...old.slice(0, removed.at), removed.comment, ...old.slice(removed.at)]));
      }
      return errorText(e, COMMENT_NOT_DELETED);
    }
  };

  return { comments, events, next, error, loaded, retry: load, loadEarlier, addComment, deleteComment };
}
