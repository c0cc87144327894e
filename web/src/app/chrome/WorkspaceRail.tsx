import { Compass, ListChecks, Plus } from "lucide-react";
import { Link } from "react-router";
import { useProjectList } from "../workspaces/index.js";
import { AccountButton } from "./AccountButton.js";
import { ActivityBadge } from "./badges.js";
import { myTasksLabel, refMatches, useMyTasksCount, usePagePlace, workspaceLink } from "./navigationData.js";
import { useCanOpen } from "./openTargets.js";
import { countText } from "./storage.js";
import { tileLabel, WorkspaceTile } from "./WorkspaceTile.js";
import "./chrome.css";

/** The compact navigation: one tile per workspace. */
export function WorkspaceRail() {
  const { projects } = useProjectList();
  const place = usePagePlace();
  const tasks = useMyTasksCount();
  const canOpen = useCanOpen();
  return (
    <nav className="workspace-rail stack gap-2 no-shrink border-box scroll-y top-0 items-center" aria-label="Your workspaces">
      <Link to="/" className="no-underline" aria-label="Your workspaces">
        <span className="rail-logo-square centered bg-surface rounded-md" aria-hidden>
          <span className="rail-logo-mark">v</span>
        </span>
      </Link>
      {canOpen.route("/tasks") ? (
        <Link to="/tasks" className="rail-item hover-fill centered relative rounded-md ink" aria-label={myTasksLabel(tasks)}>
          <ListChecks size={20} aria-hidden />
          {tasks.count ? <span className="rail-count absolute rounded-pill bg-vor text-white text-12 bold" aria-hidden>{countText(tasks.count)}</span> : null}
        </Link>
      ) : null}
      {canOpen.route("/discover") ? (
        <Link to="/discover" className="rail-item hover-fill centered relative rounded-md ink" aria-label="Discover public workspaces">
          <Compass size={20} aria-hidden />
        </Link>
      ) : null}
      <ul className="rail-workspaces">
        {projects.map((project) => {
          const here = place.ref !== null && refMatches(project, place.ref);
          const initials = project.initials ?? project.name.slice(0, 2).toUpperCase();
          return (
            <li key={project.id} className="rail-workspace relative">
              {/* The name ends with the initials the tile shows, so a person can say what they see. */}
              <Link to={workspaceLink(project, place.section)} aria-label={tileLabel(project.name, initials)} aria-current={here ? "true" : undefined}>
                <WorkspaceTile initials={initials} color={project.color} size={44} current={here} />
              </Link>
              <ActivityBadge workspace={project} />
            </li>
          );
        })}
      </ul>
      {canOpen.route("/new") ? (
        <Link to="/new" className="rail-item hover-fill centered relative rounded-md ink" aria-label="New workspace">
          <Plus size={20} aria-hidden />
        </Link>
      ) : null}
      <div className="rail-account">
        <AccountButton size={48} />
      </div>
    </nav>
  );
}
