import { useCallback, useEffect, useState } from "react";
import { apiRequest } from "../app/api/request.js";
import type { Space, SpacesAnswer, WorkspaceView } from "./types.js";

const enc = encodeURIComponent;

/**
 * The frame's Spaces. An answer is kept with the project, plan and role it was
 * loaded for, and only an answer for the current ones is given out.
 */
export function useSpaces(view: WorkspaceView, listedCount: number): { answer: SpacesAnswer | null; reload(): void } {
  const tag = [view.project.id, view.project.plan, view.role ?? ""].join("|");
  const shortId = view.project.short_id;
  const [loaded, setLoaded] = useState<{ tag: string; answer: SpacesAnswer } | null>(null);
  const [epoch, setEpoch] = useState(0);

  useEffect(() => {
    let live = true;
    apiRequest<SpacesAnswer>(`/projects/${enc(shortId)}/spaces`).then(
      (answer) => {
        if (live) setLoaded({ tag, answer: { ...answer, sub_projects: answer.sub_projects ?? [] } });
      },
      () => {
        // A failed reload keeps the Spaces already shown.
      },
    );
    return () => {
      live = false;
    };
  }, [tag, shortId, listedCount, epoch]);

  const reload = useCallback(() => setEpoch((n) => n + 1), []);
  return { answer: loaded?.tag === tag ? loaded.answer : null, reload };
}

/**
 * A Space named by the scope but missing from the list (archived, or not
 * listed yet); one of another workspace counts as none.
 */
export function useFetchedSpace(scope: string | null, listed: readonly Space[], listKnown: boolean, projectId: string): Space | null {
  const wanted = listKnown && scope && scope !== "all" && scope !== "main" && !listed.some((s) => s.id === scope) ? scope : null;
  const [fetched, setFetched] = useState<{ id: string; space: Space | null } | null>(null);

  useEffect(() => {
    if (!wanted) return;
    let live = true;
    apiRequest<{ space: Space }>(`/spaces/${enc(wanted)}`).then(
      (answer) => {
        if (live) setFetched({ id: wanted, space: answer.space ?? null });
      },
      () => {
        if (live) setFetched({ id: wanted, space: null });
      },
    );
    return () => {
      live = false;
    };
  }, [wanted]);

  if (!wanted || fetched?.id !== wanted || !fetched.space) return null;
  return fetched.space.project_id === projectId ? fetched.space : null;
}
