// Stand-ins for the pages the route table mounts, for tests of the table itself:
// each page is a heading naming it, and the workspace route only passes through.
import { createContext } from "react";
import { Outlet } from "react-router";

export const signInPages = {
  SignInPage: () => <h1>Sign-in page</h1>,
  SignInFinishPage: () => <h1>Finish page</h1>,
  DesktopSignInApproval: () => <h1>Desktop approval</h1>,
  MobileSignInApproval: () => <h1>Mobile approval</h1>,
};

const heading = (name: string) => () => <h1>{name}</h1>;

export const workspacePages = {
  WorkspaceRoute: () => (
    <section aria-label="Workspace">
      <Outlet />
    </section>
  ),
  YourWorkspaces: heading("Your workspaces"),
  DiscoverPage: heading("Discover"),
  NewWorkspacePage: heading("Start a workspace"),
  WorkspaceHomeRoute: heading("Workspace home"),
  SpacesPage: heading("Spaces"),
  PeoplePage: heading("Team"),
  PersonPage: heading("Person"),
  NewAgentWizard: heading("New agent"),
  AgentPage: heading("Agent"),
  SetupFlow: heading("Setup"),
  WorkspaceSettingsPage: heading("Workspace settings"),
  ExtensionsPage: heading("Skills and tools"),
  GitHubConnectFinish: heading("Connecting GitHub"),
  ProviderConnectFinish: heading("Connecting a service"),
  ConnectorPiecesSlot: createContext({}),
  consentResult: () => null,
};

export const accountPages = {
  AccountPage: heading("Your account"),
  accountTabs: ["profile", "calendars", "alerts", "keys", "api", "safety", "data"].map((key) => ({ key, label: key })),
  AppConsentPage: heading("App consent"),
  MicrosoftAdminApproval: heading("Approve Vorpin for your organisation"),
  MicrosoftConsentResult: ({ ok }: { ok: boolean }) => <h1>{ok ? "Vorpin is approved" : "Vorpin was not approved"}</h1>,
  CalendarConnections: () => null,
  MicrosoftApprovalLink: () => null,
  FeedbackInbox: heading("My feedback"),
  FeedbackMount: () => null,
  FeedbackNotifications: () => null,
  UpgradePage: heading("Upgrade"),
};

export const invitePages = { InviteAcceptPage: () => <h1>Invitation</h1> };

export const sitePages = {
  AnalyticsPageView: () => null,
  PublicHostWatcher: () => null,
  LazyMarketingHome: heading("Marketing home"),
  LazyPricingPage: heading("Pricing page"),
  LazyDownloadsPage: heading("Downloads page"),
  LazyDevelopersPage: heading("Developers page"),
  LazyContactPage: heading("Contact page"),
  LazyTermsPage: heading("Terms page"),
  LazyPrivacyPage: heading("Privacy page"),
  LazyCookiePolicyPage: heading("Cookie policy page"),
};
