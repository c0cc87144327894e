import { useEffect, useRef } from "react";
import { apiPost } from "../app/api/request.js";

/**
 * Marks `section` seen when it is entered and again when it is left, then
 * refreshes the workspace list so the badges follow; null marks nothing.
 */
export function useSeenMarks(shortId: string, section: string | null, refresh: () => void): void {
  const latest = useRef(refresh);
  latest.current = refresh;

  useEffect(() => {
    if (!section) return;
    const mark = () => {
      const after = () => latest.current();
      apiPost(`/projects/${encodeURIComponent(shortId)}/seen/${encodeURIComponent(section)}`).then(after, after);
    };
    mark();
    return mark;
  }, [shortId, section]);
}
