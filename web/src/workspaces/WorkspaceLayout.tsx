import { Settings, Users } from "lucide-react";
import { Fragment, type ReactNode, Suspense, useContext, useEffect, useState } from "react";
import { Link, Outlet, useLocation, useNavigate } from "react-router";
import { useAuth } from "../app/accounts/index.js";
import { isCallWindow } from "../app/chrome/callWindow.js";
import {
  AlertsNudge,
  CommandPalette,
  PhoneTabBar,
  ScopeSwitcher,
  type SectionKey,
  sectionOfPath,
  WorkspaceHeader,
  workspaceRef,
} from "../app/chrome/index.js";
import { useProjectList } from "../app/workspaces/index.js";
import { useRealtime } from "../app/realtime/index.js";
import { CallWindowFrame } from "./CallWindowFrame.js";
import { Spinner } from "../app/ui/index.js";
import { ProjectContext, type ProjectValue } from "./context.js";
import {
  canonicalAddress,
  choiceAddress,
  frameBadges,
  isBoardPage,
  peopleCount,
  rememberedScope,
  scopeChoices,
  scopeValue,
  sectionHref,
  seenSection,
  spaceAccessLabel,
} from "./frame.js";
import { LiveMeetingsBanner } from "./LiveMeetingsBanner.js";
import { HandoverBanner } from "./people/HandoverBanner.js";
import { ReadOnlyNotice } from "./ReadOnlyNotice.js";
import { rememberLastProject, rememberNavigation } from "./remember.js";
import { addressScope, listedWorkspace, pathSection } from "./resolve.js";
import { canManage, canWork } from "./roles.js";
import { QuickCreateProvider, TimerChipSlot } from "./slots.js";
import { WorkspaceAgentsProvider } from "./agents/WorkspaceAgentsProvider.js";
import type { WorkspaceView } from "./types.js";
import { useFetchedSpace, useSpaces } from "./useSpaces.js";
import { useSeenMarks } from "./useSeenMarks.js";
import { WorkspaceAvailabilityProvider } from "./WorkspaceAvailabilityProvider.js";
import "./workspaces.css";

// Screens that read file access and are made again when it changes.
const FILE_SCREENS = new Set(["home", "chat", "board", "files", "tasks", "agents"]);

export interface WorkspaceLayoutProps {
  view: WorkspaceView;
  reload(): void;
  /** The section screen; the route's outlet when not given. */
  children?: ReactNode;
}

function ScreenLoading() {
  return (
    <div className="workspace-loading flex justify-center quiet">
      <Spinner label="Loading" />
    </div>
  );
}

function TeamLink({ view, base }: { view: WorkspaceView; base: string }) {
  const { onlineIn } = useRealtime();
  const members = view.member_count ?? 0;
  const online = onlineIn(view.project.id).length;
  // The name holds the number shown, so it can be said to reach the link.
  const label = "Team, " + peopleCount(members) + (online > 0 ? ", " + online + " online" : "");
  return (
    <Link className="workspace-team hover-fill inline-row gap-1 border-control rounded-pill pad-x-3 ink text-14 nowrap no-underline" to={`${base}/people`} aria-label={label} title={label}>
      <Users size={16} aria-hidden />
      {online > 0 ? online + " online" : String(members)}
    </Link>
  );
}

/** The frame of one workspace: header, Space chooser, banners and the section screen. */
export function WorkspaceLayout({ view, reload, children }: WorkspaceLayoutProps) {
  const location = useLocation();
  const navigate = useNavigate();
  const { state } = useAuth();
  const personId = state.status === "signedIn" ? state.me.id : "";
  const { projects, refresh } = useProjectList();
  const { project } = view;
  const ref = workspaceRef(project);
  const scope = addressScope(new URLSearchParams(location.search).get("scope"));
  const section: SectionKey = sectionOfPath(location.pathname);
  const mainAccess = view.main_access !== false;
  const listed = listedWorkspace(projects, project.short_id);

  const canonical = canonicalAddress(view, location.pathname, location.search, location.hash);
  useEffect(() => {
    if (canonical) navigate(canonical, { replace: true });
  }, [canonical, navigate]);

  const spaces = useSpaces(view, listed?.sub_projects?.length ?? 0);
  const listedSpaces = spaces.answer?.sub_projects ?? listed?.sub_projects ?? [];
  const fetched = useFetchedSpace(scope, listedSpaces, spaces.answer !== null, project.id);
  const space = listedSpaces.find((s) => s.id === scope) ?? fetched;

  const TimerChip = useContext(TimerChipSlot);
  const [filesEpoch, setFilesEpoch] = useState(0);
  useRealtime((frame) => {
    if (frame.project_id !== project.id) return;
    if (frame.type === "project.changed" || frame.type === "space.access_changed") {
      reload();
      spaces.reload();
    } else if (frame.type === "tasks.reload") {
      spaces.reload();
    } else if (frame.type === "files.permissions_changed") {
      setFilesEpoch((n) => n + 1);
    }
  });

  useSeenMarks(project.short_id, seenSection(location.pathname, scope), refresh);

  const remembered = rememberedScope(space?.id ?? scope);
  useEffect(() => {
    rememberLastProject(ref);
  });
  useEffect(() => {
    if (personId) rememberNavigation(personId, project.id, remembered);
  }, [personId, project.id, remembered]);

  const value: ProjectValue = { view, reload };
  const screenKey = [personId, project.id, remembered, FILE_SCREENS.has(pathSection(location.pathname) || "home") ? filesEpoch : 0].join("|");
  const screen = (
    <ProjectContext.Provider value={value}>
      <WorkspaceAvailabilityProvider project={project.short_id} scope={scope || "main"}>
        <WorkspaceAgentsProvider projectKey={project.short_id} projectId={project.id} scope={scope}>
          <QuickCreateProvider projectKey={project.short_id} scope={scope ?? ""} enabled={canWork(view.role) && !project.read_only}>
            <Fragment key={screenKey}>
              <Suspense fallback={<ScreenLoading />}>{children ?? <Outlet />}</Suspense>
            </Fragment>
          </QuickCreateProvider>
        </WorkspaceAgentsProvider>
      </WorkspaceAvailabilityProvider>
    </ProjectContext.Provider>
  );

  if (isCallWindow()) return <CallWindowFrame>{screen}</CallWindowFrame>;

  const hrefFor = (to: SectionKey) => sectionHref(ref, to, space, scope);
  const counts = frameBadges(listed, space, section);
  const choices = scopeChoices(view, listedSpaces, fetched);
  const canCreate = mainAccess && spaces.answer?.can_create === true;
  const exitHref = `/p/${ref}/${section}`;
  const spaceSwitch = (
    <>
      {space && mainAccess ? (
        <Link to={exitHref} className="workspace-title-name min-w-0 flush truncate ink no-underline">
          {project.name + " /"}
        </Link>
      ) : (
        <span className="workspace-title-name min-w-0 flush truncate ink no-underline">{project.name + " /"}</span>
      )}
      <ScopeSwitcher
        choices={choices}
        value={scopeValue(space, scope)}
        accessLabel={space ? spaceAccessLabel(space, mainAccess) : undefined}
        onChoose={(choice) => navigate(choiceAddress(ref, location.pathname, location.search, choice))}
        onCreate={canCreate ? () => navigate(`/p/${ref}/spaces?new=1`) : undefined}
      />
    </>
  );
  const actions = (
    <>
      {TimerChip ? <TimerChip /> : null}
      {mainAccess ? <TeamLink view={view} base={`/p/${ref}`} /> : null}
      {mainAccess && canManage(view.role) ? (
        <Link className="workspace-settings-link hover-fill quiet inline-row gap-1 rounded-pill pad-x-3 ink text-14 nowrap no-underline" to={`/p/${ref}/settings`} aria-label="Workspace settings" title="Workspace settings">
          <Settings size={18} aria-hidden />
        </Link>
      ) : null}
    </>
  );
  const header = (
    <WorkspaceHeader
      name={project.name}
      visibility={project.visibility}
      active={section}
      hrefFor={hrefFor}
      counts={counts}
      actions={actions}
      mainAccess={mainAccess}
      context={
        space
          ? {
              name: space.name,
              color: space.color,
              accessLabel: spaceAccessLabel(space, mainAccess),
              exitHref,
            }
          : null
      }
      spaceSwitch={spaceSwitch}
    />
  );

  return (
    // The chat scrolls its own list inside the window; a board fills it.
    <CallWindowFrame projectHeader={header} fixed={section === "chat" || isBoardPage(location.pathname)}>
      <ReadOnlyNotice view={view} base={`/p/${ref}`} />
      <LiveMeetingsBanner projectKey={project.short_id} scope={mainAccess ? null : scope} />
      <HandoverBanner view={view} reload={reload} />
      <AlertsNudge />
      {screen}
      <CommandPalette projectKey={ref} />
      {isBoardPage(location.pathname) ? null : <PhoneTabBar active={section} hrefFor={hrefFor} counts={counts} />}
    </CallWindowFrame>
  );
}
