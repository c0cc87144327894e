import { lazy, type ReactNode, Suspense, useCallback } from "react";
import { createRoutesFromChildren, Navigate, Route, Routes, useLocation, useNavigate } from "react-router";
import {
  AccountPage,
  accountTabs,
  CalendarConnections,
  AppConsentPage,
  FeedbackInbox,
  FeedbackMount,
  FeedbackNotifications,
  MicrosoftAdminApproval,
  MicrosoftApprovalLink,
  MicrosoftConsentResult,
  UpgradePage,
} from "../account/index.js";
import {
  AgentPage,
  ConnectorPiecesSlot,
  consentResult,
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
  QuickAddSlot,
  TimerChipSlot,
  WorkspaceHomeRoute,
  WorkspaceRoute,
  WorkspaceSettingsPage,
  YourWorkspaces,
} from "../workspaces/index.js";
import { ChatCallSlot, ForegroundPopups, LazyChatsPage } from "../chat/index.js";
import { DriveFolderDialog, FilesPage, IncomingTransferPrompt, MyFilesPage, PublicSharePage, SharedItemPage } from "../files/index.js";
import { LazyMyTasksPage, LazyQuickAddTaskDialog, LazyTasksPage, LazyTimePage, TimerChip, TimerProvider } from "../tasks/index.js";
import { ChatCallButtons, LazyGuestJoinPage, LazyMeetingsPage, LiveCallProvider, MeetingRoute, MiniCallHost } from "../meetings/index.js";
import { AuthProvider, useAuth } from "../app/accounts/index.js";
import { DesktopDownloads, DesktopLinkRouter, DesktopUpdateBanner, DesktopZoom, DeviceSetupCard } from "../app/desktop/index.js";
import { ProjectListProvider } from "../app/workspaces/index.js";
import { RealtimeProvider } from "../app/realtime/index.js";
import { InviteAcceptPage } from "../app/invite/index.js";
import { DesktopSignInApproval, MobileSignInApproval, SignInFinishPage, SignInPage } from "../app/signin/index.js";
import { ContextMenuHost, Spinner, ToastProvider } from "../app/ui/index.js";
import {
  LazyContactPage,
  LazyCookiePolicyPage,
  LazyDevelopersPage,
  LazyDownloadsPage,
  LazyMarketingHome,
  LazyPricingPage,
  LazyPrivacyPage,
  LazyTermsPage,
  PublicHostWatcher,
} from "../site/index.js";
import { LazyGitHubAppReturnPage, LazyStaffConsole } from "../staff/index.js";
import { AppFrame, FrameNoticeSlot, HomeRoute, LoadingScreen, NewVersionBanner, type OpenTargets, OpenTargetsContext, SignedInGate } from "../app/chrome/index.js";

// The board is heavy (the shared document, its socket, the canvas): its chunk loads on first use.
const LazyBoardPage = lazy(() => import("../board/index.js").then((m) => ({ default: m.BoardPage })));
const LazyBoardsPage = lazy(() => import("../board/index.js").then((m) => ({ default: m.BoardsPage })));

/** The hosts that stay mounted whatever the route. */
function Hosts() {
  const { state } = useAuth();
  const personId = state.status === "signedIn" ? state.me.id : null;
  return (
    <>
      <DeviceSetupCard signedIn={personId !== null} />
      <DesktopZoom personId={personId} />
      <PublicHostWatcher />
      <DesktopDownloads />
      <IncomingTransferPrompt />
      <ContextMenuHost />
      {personId !== null ? <ForegroundPopups /> : null}
      <FeedbackMount />
    </>
  );
}

/** An organisation's approval result is for anyone; a sign-in's finish needs the person who started it. */
function ConnectServiceRoute() {
  const { search } = useLocation();
  return consentResult(new URLSearchParams(search)) ? loaded(<ProviderConnectFinish />) : guarded(<ProviderConnectFinish />);
}

/** A bare workspace address opens its home, keeping the query. */
function WorkspaceIndex() {
  const { search } = useLocation();
  return <Navigate to={"home" + search} replace />;
}

// Screens load the first time they are shown.
const loaded = (screen: ReactNode) => <Suspense fallback={<LoadingScreen />}>{screen}</Suspense>;
const guarded = (screen: ReactNode) => <SignedInGate>{loaded(screen)}</SignedInGate>;

/** A section screen loaded on first use. */
function Loaded({ children }: { children: ReactNode }) {
  return (
    <Suspense
      fallback={
        <div className="workspace-loading flex justify-center quiet">
          <Spinner label="Loading" />
        </div>
      }
    >
      {children}
    </Suspense>
  );
}

/** The route table; first match wins. */
export function AppRouteTable() {
  return (
    <Routes>
      <Route path="/signin" element={<SignInPage />} />
      <Route path="/signin/desktop" element={<DesktopSignInApproval />} />
      <Route path="/signin/mobile" element={<MobileSignInApproval />} />
      <Route path="/signin/finish" element={<SignInFinishPage />} />
      <Route path="/oauth/authorize" element={loaded(<AppConsentPage />)} />
      <Route path="/pricing" element={loaded(<LazyPricingPage />)} />
      <Route path="/terms" element={loaded(<LazyTermsPage />)} />
      <Route path="/privacy" element={loaded(<LazyPrivacyPage />)} />
      <Route path="/developers" element={loaded(<LazyDevelopersPage />)} />
      <Route path="/downloads" element={loaded(<LazyDownloadsPage />)} />
      <Route path="/contact" element={loaded(<LazyContactPage />)} />
      <Route path="/cookies" element={loaded(<LazyCookiePolicyPage />)} />
      <Route path="/" element={<HomeRoute home={loaded(<YourWorkspaces />)} marketing={loaded(<LazyMarketingHome />)} />} />
      <Route path="/share/files/:id" element={<SharedItemPage kind="file" />} />
      <Route path="/share/folders/:id" element={<SharedItemPage kind="folder" />} />
      <Route path="/invite/:token" element={<InviteAcceptPage />} />
      <Route path="/meet/:token" element={loaded(<LazyGuestJoinPage />)} />
      <Route
        path="/keys"
        element={
          <SignedInGate>
            <Navigate to="/account?tab=keys" replace />
          </SignedInGate>
        }
      />
      <Route path="/tasks" element={guarded(<LazyMyTasksPage />)} />
      <Route path="/microsoft-approve" element={loaded(<MicrosoftAdminApproval />)} />
      <Route path="/feedback/:id?" element={guarded(<FeedbackInbox />)} />
      <Route path="/discover" element={guarded(<DiscoverPage />)} />
      <Route path="/account" element={guarded(<AccountPage />)} />
      <Route path="/admin" element={guarded(<LazyStaffConsole />)} />
      <Route path="/admin/github-app" element={guarded(<LazyGitHubAppReturnPage />)} />
      <Route path="/new" element={guarded(<NewWorkspacePage />)} />
      <Route path="/connect/github" element={guarded(<GitHubConnectFinish />)} />
      <Route path="/connect/:service" element={<ConnectServiceRoute />} />
      <Route
        path="/files"
        element={
          <SignedInGate>
            <AppFrame>
              <MyFilesPage />
            </AppFrame>
          </SignedInGate>
        }
      />
      {/* The section screens take their places under the workspace route as they land. */}
      <Route path="/p/:ref" element={<WorkspaceRoute />}>
        <Route index element={<WorkspaceIndex />} />
        <Route path="meetings" element={<Loaded><LazyMeetingsPage /></Loaded>} />
        <Route path="meetings/:mid" element={<MeetingRoute />} />
        <Route path="chat" element={<Loaded><LazyChatsPage /></Loaded>} />
        <Route path="chat/:cid" element={<Loaded><LazyChatsPage /></Loaded>} />
        <Route path="home" element={<WorkspaceHomeRoute />} />
        <Route path="spaces" element={<SpacesPage />} />
        <Route path="sub-projects" element={<SpacesPage />} />
        <Route path="people" element={<PeoplePage />} />
        <Route path="people/:uid" element={<PersonPage />} />
        <Route path="agents/new" element={<NewAgentWizard />} />
        <Route path="agents/:id" element={<AgentPage />} />
        <Route path="setup" element={<SetupFlow />} />
        <Route path="upgrade" element={<Loaded><UpgradePage /></Loaded>} />
        <Route path="settings" element={<WorkspaceSettingsPage />} />
        <Route path="extensions" element={<Loaded><ExtensionsPage /></Loaded>} />
        <Route path="files" element={<FilesPage />} />
        <Route path="board" element={<Loaded><LazyBoardsPage /></Loaded>} />
        <Route path="board/:id" element={<Loaded><LazyBoardPage /></Loaded>} />
        <Route path="tasks" element={<Loaded><LazyTasksPage /></Loaded>} />
        <Route path="time" element={<Loaded><LazyTimePage /></Loaded>} />
        <Route path="*" element={null} />
      </Route>
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}

// Menus offer what this table (it uses no hooks) and the mounted panels can open.
export const appOpenTargets: OpenTargets = {
  routes: createRoutesFromChildren(AppRouteTable().props.children),
  panels: new Set(["feedback"]),
  tabs: { "/account": accountTabs.map((tab) => tab.key) },
};

/** What the connectors tab shows of other features. */
const connectorPieces = { DriveFolderDialog, MicrosoftConsentResult, CalendarConnections, MicrosoftApprovalLink };

/** The link router moves the app through the router, so screens see the change. */
export function RoutedDesktopLinks() {
  const navigate = useNavigate();
  const go = useCallback((path: string) => void navigate(path), [navigate]);
  return <DesktopLinkRouter navigate={go} />;
}

/** A public share link's page: shown to anyone, so it runs without any provider. */
const PUBLIC_SHARE = /^\/share\/[^/]+\/?$/;

/** Providers outer first, the always-mounted hosts, the routes, and the new-version banner last. */
export function AppRoutes() {
  const { pathname } = useLocation();
  if (PUBLIC_SHARE.test(pathname)) {
    return (
      <Routes>
        <Route path="/share/:token" element={<PublicSharePage />} />
      </Routes>
    );
  }
  return (
    <>
      <DesktopUpdateBanner />
      <AuthProvider>
        <ProjectListProvider>
          <RealtimeProvider>
            <ToastProvider>
              <TimerProvider>
                <TimerChipSlot.Provider value={TimerChip}>
                  <QuickAddSlot.Provider value={LazyQuickAddTaskDialog}>
                    <OpenTargetsContext.Provider value={appOpenTargets}>
                    <ConnectorPiecesSlot.Provider value={connectorPieces}>
                      <LiveCallProvider>
                        <FrameNoticeSlot.Provider value={FeedbackNotifications}>
                          <ChatCallSlot.Provider value={ChatCallButtons}>
                            <Hosts />
                            <AppRouteTable />
                            <MiniCallHost />
                            <NewVersionBanner />
                          </ChatCallSlot.Provider>
                        </FrameNoticeSlot.Provider>
                      </LiveCallProvider>
                    </ConnectorPiecesSlot.Provider>
                    </OpenTargetsContext.Provider>
                  </QuickAddSlot.Provider>
                </TimerChipSlot.Provider>
              </TimerProvider>
            </ToastProvider>
          </RealtimeProvider>
        </ProjectListProvider>
      </AuthProvider>
    </>
  );
}
