// What completion offers, loaded once per workspace while a composer is open.
import { useEffect, useRef, useState } from "react";
import { apiRequest } from "../../app/api/index.js";
import type { SkillCandidate, TaskCandidate } from "./completion.js";

export interface CompletionSources {
  people: { id: string; name: string }[];
  tasks: TaskCandidate[];
  /** Fetched on the first "/": null until then. */
  skills: SkillCandidate[] | null;
  loadSkills(): void;
}

export function useCompletionSources(project: string | null): CompletionSources {
  const [people, setPeople] = useState<{ id: string; name: string }[]>([]);
  const [tasks, setTasks] = useState<TaskCandidate[]>([]);
  const [skills, setSkills] = useState<SkillCandidate[] | null>(null);
  const asked = useRef(false);
  useEffect(() => {
    setPeople([]);
    setTasks([]);
    setSkills(null);
    asked.current = false;
    if (!project) return;
    let live = true;
    const ref = encodeURIComponent(project);
    apiRequest<{ members?: { user_id: string; name: string }[] }>(`/projects/${ref}/people`).then(
      (a) => live && setPeople((a.members ?? []).map((m) => ({ id: m.user_id, name: m.name }))),
      () => undefined,
    );
    apiRequest<{ tasks?: { number: number; title: string; completed_at: string | null }[] }>(`/projects/${ref}/tasks`).then(
      (a) => live && setTasks((a.tasks ?? []).map((t) => ({ number: t.number, title: t.title, done: !!t.completed_at }))),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [project]);
  const loadSkills = () => {
    if (asked.current || !project) return;
    asked.current = true;
    apiRequest<{ skills?: { name: string; description: string; enabled: boolean }[] }>(`/projects/${encodeURIComponent(project)}/skills`).then(
      (a) => setSkills((a.skills ?? []).filter((s) => s.enabled).map((s) => ({ name: s.name, description: s.description }))),
      // A failure counts as none.
      () => setSkills([]),
    );
  };
  return { people, tasks, skills, loadSkills };
}
