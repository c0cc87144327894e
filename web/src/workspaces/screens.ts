// The workspace's own screens, each loaded the first time it is shown, so the app's
// first load carries only the gate and the frame.
import { lazy } from "react";

export const AgentPage = lazy(() => import("./agents/AgentPage.js").then((m) => ({ default: m.AgentPage })));
export const NewAgentWizard = lazy(() => import("./agents/NewAgentWizard.js").then((m) => ({ default: m.NewAgentWizard })));
export const WorkspaceHomeRoute = lazy(() => import("./home/WorkspaceHomeRoute.js").then((m) => ({ default: m.WorkspaceHomeRoute })));
export const DiscoverPage = lazy(() => import("./list/DiscoverPage.js").then((m) => ({ default: m.DiscoverPage })));
export const YourWorkspaces = lazy(() => import("./list/YourWorkspaces.js").then((m) => ({ default: m.YourWorkspaces })));
export const PeoplePage = lazy(() => import("./people/PeoplePage.js").then((m) => ({ default: m.PeoplePage })));
export const PersonPage = lazy(() => import("./people/PersonPage.js").then((m) => ({ default: m.PersonPage })));
export const WorkspaceSettingsPage = lazy(() => import("./settings/WorkspaceSettingsPage.js").then((m) => ({ default: m.WorkspaceSettingsPage })));
export const NewWorkspacePage = lazy(() => import("./setup/NewWorkspacePage.js").then((m) => ({ default: m.NewWorkspacePage })));
export const SetupFlow = lazy(() => import("./setup/SetupFlow.js").then((m) => ({ default: m.SetupFlow })));
export const ExtensionsPage = lazy(() => import("./extensions/ExtensionsPage.js").then((m) => ({ default: m.ExtensionsPage })));
export const GitHubConnectFinish = lazy(() => import("./extensions/ConnectFinish.js").then((m) => ({ default: m.GitHubConnectFinish })));
export const ProviderConnectFinish = lazy(() => import("./extensions/ConnectFinish.js").then((m) => ({ default: m.ConnectServiceRoute })));
export const SpacesPage = lazy(() => import("./spaces/SpacesPage.js").then((m) => ({ default: m.SpacesPage })));
