// Requests of My Files and the transfer prompt, made as the account that was
// signed in when the screen opened: a switch of account before or after the
// token is fetched fails the request instead of sending it as someone else.
import { apiRequest, ApiError, tabSession } from "../../app/api/index.js";

export const FILES_ACCOUNT_CHANGED = "Your account changed. Reopen Files.";
export const PROMPT_ACCOUNT_CHANGED = "Your account changed.";

export type BoundRequest = <T>(path: string, method?: "GET" | "POST" | "DELETE", body?: unknown) => Promise<T>;

export function boundRequest(uid: string | null, stillOpen: () => boolean, message: string): BoundRequest {
  const check = () => {
    if (uid === null || tabSession().uid() !== uid || !stillOpen()) throw new ApiError(401, "account_changed", message);
  };
  return async <T>(path: string, method: "GET" | "POST" | "DELETE" = "GET", body?: unknown): Promise<T> => {
    check();
    const token = await tabSession().getIdToken();
    check();
    const answer = await apiRequest<T>(path, {
      method,
      cache: "no-store",
      headers: token ? { Authorization: `Bearer ${token}` } : undefined,
      ...(method === "POST" ? { body: JSON.stringify(body ?? {}) } : {}),
    });
    check();
    return answer;
  };
}
