// "/admin": the staff tools. The service decides who is staff; anyone else is
// sent home, and the service refuses them every staff route anyway.
import { lazy, Suspense, useEffect, useMemo, useRef, useState } from "react";
import { Link, useLocation, useNavigate } from "react-router";
import { useAuth } from "../app/accounts/index.js";
import { AppFrame } from "../app/chrome/index.js";
import { SettingsLayout, useTabParam } from "../app/settings/index.js";
import { Spinner, useToast } from "../app/ui/index.js";
import { StaffFeedbackInbox } from "../account/index.js";
import { staffApi } from "./api.js";
import { StaffNav, type StaffNavigation, staffTabs } from "./console.js";
import { PeopleTab } from "./people/PeopleTab.js";
import { WorkspacesTab } from "./people/WorkspacesTab.js";
import { LogTab } from "./moderation/LogTab.js";
import { ToolsTab } from "./moderation/ToolsTab.js";
import { ReportsTab } from "./moderation/ReportsTab.js";
import { PluginsTab } from "./moderation/PluginsTab.js";
import { GitHubTab } from "./moderation/GitHub.js";
import "./staff.css";

// The figures tabs draw charts: their code loads when one is opened.
const OverviewTab = lazy(() => import("./figures/OverviewTab.js").then((m) => ({ default: m.OverviewTab })));
const MoneyTab = lazy(() => import("./figures/MoneyTab.js").then((m) => ({ default: m.MoneyTab })));
const AiUsageTab = lazy(() => import("./figures/AiUsageTab.js").then((m) => ({ default: m.AiUsageTab })));
const CatalogueTab = lazy(() => import("./figures/CatalogueTab.js").then((m) => ({ default: m.CatalogueTab })));
const SystemTab = lazy(() => import("./figures/SystemTab.js").then((m) => ({ default: m.SystemTab })));
const AppsTab = lazy(() => import("./figures/AppsTab.js").then((m) => ({ default: m.AppsTab })));

function ActiveTab({ tab }: { tab: string }) {
  switch (tab) {
    case "people": return <PeopleTab />;
    case "projects": return <WorkspacesTab />;
    case "money": return <MoneyTab />;
    case "ai": return <AiUsageTab />;
    case "models": return <CatalogueTab />;
    case "system": return <SystemTab />;
    case "feedback": return <FeedbackTab />;
    case "reports": return <ReportsTab />;
    case "plugins": return <PluginsTab />;
    case "github": return <GitHubTab />;
    case "apps": return <AppsTab />;
    case "tools": return <ToolsTab />;
    case "log": return <LogTab />;
    default: return <OverviewTab />;
  }
}

function FeedbackTab() {
  const { search } = useLocation();
  return <StaffFeedbackInbox id={new URLSearchParams(search).get("feedback")} />;
}

export const STAFF_ONLY = "The staff tools are for Vorpin staff.";

export function StaffConsole() {
  const { state } = useAuth();
  const personId = state.status === "signedIn" ? state.me.id : null;
  const [staff, setStaff] = useState<{ person: string; staff: boolean } | null>(null);
  const navigate = useNavigate();
  const location = useLocation();
  const toast = useToast();
  const [active] = useTabParam(staffTabs);
  const search = useRef(location.search);
  search.current = location.search;

  useEffect(() => {
    if (!personId) return;
    let live = true;
    staffApi.me().then(
      (answer) => live && setStaff({ person: personId, staff: answer?.staff === true }),
      () => live && setStaff({ person: personId, staff: false }),
    );
    return () => {
      live = false;
    };
  }, [personId]);

  const known = staff && staff.person === personId ? staff.staff : null;
  useEffect(() => {
    if (known === false) {
      toast(STAFF_ONLY);
      navigate("/", { replace: true });
    }
  }, [known, navigate, toast]);

  const nav = useMemo<StaffNavigation>(() => {
    const go = (set: Record<string, string | null>) => {
      const query = new URLSearchParams(search.current);
      for (const [k, v] of Object.entries(set)) if (v === null) query.delete(k); else query.set(k, v);
      navigate({ pathname: "/admin", search: "?" + query.toString() }, { replace: true });
    };
    return {
      openTab: (key) => go({ tab: key, open: null, person: null }),
      openWorkspace: (shortId) => go({ tab: "projects", open: shortId, person: null }),
      openPerson: (id) => go({ tab: "people", person: id, open: null }),
    };
  }, [navigate]);

  if (known !== true) {
    return (
      <AppFrame>
        <div className="staff-loading centered"><Spinner label="Loading" /></div>
      </AppFrame>
    );
  }
  return (
    <AppFrame>
      <StaffNav.Provider value={nav}>
        <SettingsLayout
          wide
          title="Staff tools"
          intro="Everything you open or change here is logged. Staff see accounts and how Vorpin is used, never what is inside a workspace unless it was reported."
          top={<Link to="/">Your workspaces</Link>}
          tabs={staffTabs}
          active={active}
          onTab={(key) => (key === active ? undefined : nav.openTab(key))}
        >
          <Suspense fallback={<div className="staff-loading centered"><Spinner label="Loading" /></div>}>
            <ActiveTab key={active} tab={active} />
          </Suspense>
        </SettingsLayout>
      </StaffNav.Provider>
    </AppFrame>
  );
}

