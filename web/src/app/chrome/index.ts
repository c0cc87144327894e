export { ActivityBadge, activityLabel, SectionBadge, type SectionBadgeProps } from "./badges.js";
export { isCallWindow } from "./callWindow.js";
export { CONNECTION_ERROR_TEXT, CONNECTION_ERROR_TITLE, ConnectionErrorScreen } from "./ConnectionErrorScreen.js";
export { PhoneTabBar, type PhoneTabBarProps } from "./PhoneTabBar.js";
export { type ScopeChoice, ScopeSwitcher, type ScopeSwitcherProps } from "./ScopeSwitcher.js";
export { SidebarProvider, SidebarToggle, useSidebar } from "./sidebarState.js";
export { countText, navigationKey, readNavigation, type StoredNavigation } from "./storage.js";
export { SectionLinks, type SpaceContext, WorkspaceHeader, type WorkspaceHeaderProps } from "./WorkspaceHeader.js";
export {
  badgeTotal,
  isSectionKey,
  type SectionBadges,
  sectionBadges,
  type SectionCounts,
  type SectionKey,
  sectionOfPath,
  type WorkspaceNaming,
  workspacePath,
  workspaceRef,
  workspaceSections,
  workspaceSlug,
} from "./workspaceRef.js";
export { VisibilityLabel, type VisibilityLabelProps, visibilityText, tileLabel, WorkspaceTile, type WorkspaceTileProps } from "./WorkspaceTile.js";
export { AccountButton, type AccountButtonProps, OtherAccountsWatch } from "./AccountButton.js";
export { AlertsNudge, NUDGE_QUIET_MS, NUDGE_TEXT } from "./AlertsNudge.js";
export { AppFrame, type AppFrameProps, FrameNoticeSlot } from "./AppFrame.js";
export { CommandPalette, PALETTE_PLACEHOLDER, QUICK_CREATE_EVENT, SHORTCUTS, ShortcutsDialog } from "./CommandPalette.js";
export { FeedbackButton, type FeedbackButtonProps } from "./FeedbackButton.js";
export { GlobalHeader, headerWorkspace, scopeChoices } from "./GlobalHeader.js";
export { hasHeldSession, HomeRoute } from "./HomeRoute.js";
export { refMatches, workspaceLink } from "./navigationData.js";
export { mainScriptName, NewVersionBanner, VERSION_CHECK_MS } from "./NewVersionBanner.js";
export { PALETTE_ACTIONS, type PaletteResult, type PaletteTask, paletteResults, TASK_RESULT_LIMIT, taskReference } from "./paletteSearch.js";
export { Sidebar } from "./Sidebar.js";
export { LoadingScreen, SignedInGate } from "./SignedInGate.js";
export { type MakerCredit, makerCredit } from "./maker.js";
export { WorkspaceRail } from "./WorkspaceRail.js";
export { type CanOpen, OpenTargetsContext, type OpenTargets, type PanelName, routeExists, useCanOpen } from "./openTargets.js";
