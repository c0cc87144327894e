import { ChevronDown, ChevronRight, Compass, ListChecks, Plus, Star } from "lucide-react";
import { useState } from "react";
import { Link } from "react-router";
import { useAuth } from "../accounts/index.js";
import { type ProjectSummary, useProjectList } from "../workspaces/index.js";
import { Logo } from "../ui/index.js";
import { AccountButton } from "./AccountButton.js";
import { ActivityBadge } from "./badges.js";
import { myTasksLabel, refMatches, useMyTasksCount, usePagePlace, workspaceLink } from "./navigationData.js";
import { useCanOpen } from "./openTargets.js";
import { countText, readJson, spaceNavigationKey, writeLocal } from "./storage.js";
import { WorkspaceTile } from "./WorkspaceTile.js";
import { workspacePath } from "./workspaceRef.js";
import "./chrome.css";

function useFolds(personId: string | null): [Set<string>, (shortId: string) => void] {
  const key = personId ? spaceNavigationKey(personId) : null;
  const [folds, setFolds] = useState<{ key: string | null; open: Set<string> }>(() => ({ key, open: readFolds(key) }));
  const current = folds.key === key ? folds.open : readFolds(key);
  const flip = (shortId: string) => {
    const next = new Set(current);
    if (next.has(shortId)) next.delete(shortId);
    else next.add(shortId);
    if (key) writeLocal(key, JSON.stringify([...next]));
    setFolds({ key, open: next });
  };
  return [current, flip];
}

function readFolds(key: string | null): Set<string> {
  const value = key ? readJson(key) : null;
  return new Set(Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : []);
}

function WorkspaceEntry({ project, unfolded, onFold }: { project: ProjectSummary; unfolded: boolean; onFold: () => void }) {
  const place = usePagePlace();
  const spaces = project.sub_projects ?? [];
  const here = place.ref !== null && refMatches(project, place.ref);
  return (
    <li className="sidebar-workspace">
      <div className="sidebar-row row gap-1">
        <button
          type="button"
          className="sidebar-fold centered no-shrink pointer rounded-sm quiet"
          aria-expanded={unfolded}
          aria-label={(unfolded ? "Collapse" : "Expand") + " spaces in " + project.name}
          onClick={onFold}
        >
          {unfolded ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
        </button>
        <Link to={workspaceLink(project, place.section)} className="sidebar-link row gap-2 no-shrink min-w-0 border-box rounded-sm ink text-14 no-underline" aria-current={here ? "true" : undefined}>
          <WorkspaceTile initials={project.initials ?? project.name.slice(0, 2).toUpperCase()} color={project.color} size={24} current={here} />
          <span className="grow min-w-0 truncate">{project.name}</span>
        </Link>
        <ActivityBadge workspace={project} />
      </div>
      {unfolded ? (
        <ul className="sidebar-spaces">
          {spaces.map((space) => (
            <li key={space.id}>
              <Link
                to={workspacePath(project, place.section) + "?scope=" + encodeURIComponent(space.id)}
                className="sidebar-link row gap-2 no-shrink min-w-0 border-box rounded-sm ink text-14 no-underline sidebar-space"
                aria-current={here && place.scope === space.id ? "true" : undefined}
              >
                <span className={"scope-dot tile-" + space.color} aria-hidden />
                <span className="grow min-w-0 truncate">{space.name}</span>
                {space.unread ? <span className="section-badge inline-row justify-center rounded-pill bg-vor text-white text-12 bold"><span aria-hidden>{countText(space.unread)}</span><span className="visually-hidden">{", " + space.unread + " unread messages"}</span></span> : null}
              </Link>
            </li>
          ))}
          <li>
            <Link to={workspacePath(project, "spaces")} className="sidebar-link row gap-2 no-shrink min-w-0 border-box rounded-sm ink text-14 no-underline sidebar-space">
              {spaces.length > 0 ? "All spaces" : "Create a space"}
            </Link>
          </li>
        </ul>
      ) : null}
    </li>
  );
}

/** The expanded navigation: workspaces with their Spaces. */
export function Sidebar() {
  const { state } = useAuth();
  const { projects } = useProjectList();
  const place = usePagePlace();
  const tasks = useMyTasksCount();
  const canOpen = useCanOpen();
  const [folds, flip] = useFolds(state.status === "signedIn" ? state.me.id : null);
  const favourites = projects.flatMap((p) => (p.sub_projects ?? []).filter((s) => s.favourite).map((s) => ({ project: p, space: s })));

  return (
    <nav className="sidebar stack gap-2 no-shrink border-box scroll-y top-0" aria-label="Your workspaces and spaces">
      <Link to="/" className="sidebar-logo no-underline">
        <span className="visually-hidden">Your workspaces</span>
        <Logo size={24} />
      </Link>
      {canOpen.route("/tasks") ? (
        <Link to="/tasks" className="sidebar-link row gap-2 no-shrink min-w-0 border-box rounded-sm ink text-14 no-underline sidebar-item" aria-label={myTasksLabel(tasks)}>
          <ListChecks size={18} aria-hidden className="no-shrink quiet" />
          <span className="grow min-w-0 truncate">My tasks</span>{" "}
          {tasks.count ? <span className="section-badge inline-row justify-center rounded-pill bg-vor text-white text-12 bold" aria-hidden>{countText(tasks.count)}</span> : null}
        </Link>
      ) : null}
      {canOpen.route("/discover") ? (
        <Link to="/discover" className="sidebar-link row gap-2 no-shrink min-w-0 border-box rounded-sm ink text-14 no-underline sidebar-item">
          <Compass size={18} aria-hidden className="no-shrink quiet" />
          <span className="grow min-w-0 truncate">Discover</span>
        </Link>
      ) : null}
      {favourites.length > 0 ? (
        <section className="sidebar-group stack gap-1" aria-label="Favourites">
          <h2>
            <Star size={12} aria-hidden /> Favourites
          </h2>
          <ul>
            {favourites.map(({ project, space }) => (
              <li key={space.id}>
                <Link to={workspacePath(project, place.section) + "?scope=" + encodeURIComponent(space.id)} className="sidebar-link row gap-2 no-shrink min-w-0 border-box rounded-sm ink text-14 no-underline sidebar-item">
                  <span className={"scope-dot tile-" + space.color} aria-hidden />
                  <span className="grow min-w-0 truncate">{space.name}</span>
                  {space.unread ? <span className="section-badge inline-row justify-center rounded-pill bg-vor text-white text-12 bold"><span aria-hidden>{countText(space.unread)}</span><span className="visually-hidden">{", " + space.unread + " unread messages"}</span></span> : null}
                </Link>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
      <section className="sidebar-group stack gap-1" aria-label="Workspaces">
        <h2>Workspaces</h2>
        <ul>
          {projects.map((project) => (
            <WorkspaceEntry
              key={project.id}
              project={project}
              unfolded={folds.has(project.short_id) || (place.ref !== null && refMatches(project, place.ref))}
              onFold={() => flip(project.short_id)}
            />
          ))}
        </ul>
        {canOpen.route("/new") ? (
          <Link to="/new" className="sidebar-link row gap-2 no-shrink min-w-0 border-box rounded-sm ink text-14 no-underline sidebar-item">
            <Plus size={18} aria-hidden className="no-shrink quiet" />
            <span className="grow min-w-0 truncate">New workspace</span>
          </Link>
        ) : null}
      </section>
      <div className="sidebar-account">
        <AccountButton size={32} showName />
      </div>
    </nav>
  );
}
