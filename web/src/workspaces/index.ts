export { BarePage, CallWindowFrame } from "./CallWindowFrame.js";
export { ProjectContext, type ProjectValue, useProject } from "./context.js";
export { GateError, type GateErrorProps } from "./GateError.js";
export { LiveMeetingsBanner, type LiveMeetingsBannerProps } from "./LiveMeetingsBanner.js";
export { PublicWorkspacePage, type PublicWorkspacePageProps } from "./PublicWorkspacePage.js";
export { ReportDialog, type ReportDialogProps, type ReportReason, reportReasons } from "./ReportDialog.js";
export { LAST_PROJECT_KEY } from "./remember.js";
export { serialLoad } from "./serialLoad.js";
export { listedWorkspace, refMatches } from "./resolve.js";
export {
  canChangeRole,
  canLeave,
  canManage,
  canOfferCoOwner,
  canRemoveMember,
  canRunBilling,
  canWork,
  type Role,
  roleLabels,
  type SpaceRole,
} from "./roles.js";
export { type QuickAddDialogProps, QuickAddSlot, QuickCreateProvider, type QuickCreateSeed, type QuickCreateValue, TimerChipSlot, useQuickCreate } from "./slots.js";
export { AgentFace, type AgentFaceProps, agentFaceNames } from "./agents/AgentFace.js";
export type { Agent, AgentEntry, VorpinAgents } from "./agents/types.js";
export { useWorkspaceAgents, WorkspaceAgentsProvider, type WorkspaceAgentsValue } from "./agents/WorkspaceAgentsProvider.js";
export type { Space, SpacesAnswer, Workspace, WorkspaceView } from "./types.js";
export { AVAILABILITY_EVENT, WorkspaceAvailabilityProvider } from "./WorkspaceAvailabilityProvider.js";
export { WorkspaceGate } from "./WorkspaceGate.js";
export { WorkspaceLayout, type WorkspaceLayoutProps } from "./WorkspaceLayout.js";
export { WorkspaceRoute } from "./WorkspaceRoute.js";
export {
  AgentPage,
  DiscoverPage,
  ExtensionsPage,
  GitHubConnectFinish,
  NewAgentWizard,
  NewWorkspacePage,
  PeoplePage,
  PersonPage,
  ProviderConnectFinish,
  SetupFlow,
  SpacesPage,
  WorkspaceHomeRoute,
  WorkspaceSettingsPage,
  YourWorkspaces,
} from "./screens.js";
export { type ConnectorPieces, ConnectorPiecesSlot, type DriveFolderDialogProps } from "./extensions/slots.js";
export { consentResult } from "./extensions/rules.js";
