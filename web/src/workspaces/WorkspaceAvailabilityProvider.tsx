import { type ReactNode, useEffect, useState } from "react";
import { useAuth } from "../app/accounts/index.js";
import { every } from "../app/api/clock.js";
import { apiRequest } from "../app/api/request.js";
import { AVAILABILITY_EVENT } from "../app/availability/index.js";
import { type Availability, AvailabilityContext } from "../app/ui/index.js";
import { serialLoad } from "./serialLoad.js";

export const AVAILABILITY_EVERY_MS = 30_000;
// Someone's availability changed: the people here are read again.
export { AVAILABILITY_EVENT };

interface PeopleAnswer {
  members?: { user_id: string; kind?: string }[];
  availability?: ({ user_id: string } & Availability)[];
}

export function availabilityMap(answer: PeopleAnswer): Map<string, Availability | null> | null {
  if (!Array.isArray(answer.availability)) return null;
  const map = new Map<string, Availability | null>();
  for (const member of answer.members ?? []) if ((member.kind ?? "person") === "person") map.set(member.user_id, null);
  for (const { user_id, ...rest } of answer.availability) map.set(user_id, rest);
  return map;
}

export interface WorkspaceAvailabilityProviderProps {
  project: string;
  scope: string;
  children?: ReactNode;
}

/** The availability of the people of this workspace and scope, for their avatars. */
export function WorkspaceAvailabilityProvider({ project, scope, children }: WorkspaceAvailabilityProviderProps) {
  const { state } = useAuth();
  const owner = [state.status === "signedIn" ? state.me.id : "", project, scope].join("|");
  const [loaded, setLoaded] = useState<{ owner: string; map: Map<string, Availability | null> | null } | null>(null);

  useEffect(() => {
    let gone = false;
    const path = `/projects/${encodeURIComponent(project)}/people?scope=${encodeURIComponent(scope)}`;
    const load = serialLoad(async () => {
      const answer = await apiRequest<PeopleAnswer>(path);
      if (!gone) setLoaded({ owner, map: availabilityMap(answer) });
    });
    load();
    const stop = every(AVAILABILITY_EVERY_MS, () => {
      if (document.visibilityState === "visible") load();
    });
    window.addEventListener("focus", load);
    window.addEventListener(AVAILABILITY_EVENT, load);
    return () => {
      gone = true;
      stop();
      window.removeEventListener("focus", load);
      window.removeEventListener(AVAILABILITY_EVENT, load);
    };
  }, [owner, project, scope]);

  const map = loaded?.owner === owner ? loaded.map : null;
  return <AvailabilityContext.Provider value={map}>{children}</AvailabilityContext.Provider>;
}
