import { Link, useNavigate } from "react-router";
import { useAuth } from "../accounts/index.js";
import { type ProjectSummary, useProjectList } from "../workspaces/index.js";
import { type ScopeChoice, ScopeSwitcher } from "./ScopeSwitcher.js";
import { SidebarToggle } from "./sidebarState.js";
import { readNavigation } from "./storage.js";
import { SectionLinks } from "./WorkspaceHeader.js";
import { sectionBadges, workspacePath } from "./workspaceRef.js";
import "./chrome.css";

export function scopeChoices(project: ProjectSummary): ScopeChoice[] {
  const spaces = (project.sub_projects ?? []).map((s) => ({ value: s.id, label: s.name, color: s.color }));
  if (project.main_access === false) return spaces;
  const mainName = typeof project.main_space_name === "string" && project.main_space_name ? project.main_space_name : "Main";
  return [{ value: "all", label: "Everything" }, { value: "main", label: mainName }, ...spaces];
}

/** The workspace a page outside any workspace offers: the last one visited, else one with the Main area, else the first. */
export function headerWorkspace(projects: ProjectSummary[], personId: string | null): { project: ProjectSummary; scope: string } | null {
  const stored = personId ? readNavigation(personId) : null;
  const project =
    projects.find((p) => stored !== null && p.id === stored.project) ??
    projects.find((p) => p.main_access !== false) ??
    projects[0];
  if (!project) return null;
  const choices = scopeChoices(project);
  const fromStore = stored && stored.project === project.id ? stored.scope : null;
  const scope = choices.some((c) => c.value === fromStore) ? fromStore! : project.main_access === false ? choices[0]?.value ?? "all" : "all";
  return { project, scope };
}

/** The header of pages outside a workspace: a way back into the last one. */
export function GlobalHeader() {
  const { state } = useAuth();
  const { projects } = useProjectList();
  const navigate = useNavigate();
  const chosen = headerWorkspace(projects, state.status === "signedIn" ? state.me.id : null);
  if (!chosen) {
    return (
      <header className="global-header row gap-3 bg-surface border-bottom-line">
        <SidebarToggle />
        <Link to="/projects" className="ink semibold">
          Your workspaces
        </Link>
      </header>
    );
  }
  const { project, scope } = chosen;
  const onChoose = (value: string) =>
    navigate(value === "browse" ? workspacePath(project, "spaces") : workspacePath(project, "home") + "?scope=" + encodeURIComponent(value));
  return (
    <header className="global-header row gap-3 bg-surface border-bottom-line">
      <SidebarToggle />
      <div className="workspace-title row gap-2 min-w-0">
        <span className="workspace-title-name min-w-0 flush truncate ink no-underline">{project.name + " /"}</span>
        <ScopeSwitcher choices={scopeChoices(project)} value={scope} onChoose={onChoose} />
      </div>
      <SectionLinks
        hrefFor={(section) => workspacePath(project, section) + "?scope=" + encodeURIComponent(scope)}
        counts={scope === "all" ? sectionBadges(project) : {}}
      />
    </header>
  );
}
