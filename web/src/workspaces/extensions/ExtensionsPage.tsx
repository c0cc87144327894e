import { lazy, Suspense, useEffect, useRef } from "react";
import { Link, useLocation, useNavigate } from "react-router";
import { workspaceRef } from "../../app/chrome/index.js";
import { Spinner, useToast } from "../../app/ui/index.js";
import { useProject } from "../context.js";
import { SkillsPanel } from "./SkillsPanel.js";
import "../screens.css";
import "./extensions.css";

const ConnectorsPanel = lazy(() => import("./ConnectorsPanel.js").then((m) => ({ default: m.ConnectorsPanel })));
const ToolServersPanel = lazy(() => import("./ToolServersPanel.js").then((m) => ({ default: m.ToolServersPanel })));
const PluginsPanel = lazy(() => import("./PluginsPanel.js").then((m) => ({ default: m.PluginsPanel })));

export type ExtensionsTab = "skills" | "connectors" | "tools" | "plugins";

const TABS: { key: ExtensionsTab; label: string }[] = [
  { key: "skills", label: "Skills" },
  { key: "connectors", label: "Connectors" },
  { key: "tools", label: "Tool servers" },
  { key: "plugins", label: "Plugins" },
];

/** The first tab: Plugins after a purchase, else the address's tab, else Skills. */
export function firstTab(query: URLSearchParams): ExtensionsTab {
  if (query.has("bought")) return "plugins";
  const tab = query.get("tab");
  return tab === "connectors" || tab === "tools" || tab === "plugins" ? tab : "skills";
}

export const CONNECTED_TOASTS: Record<string, string> = {
  google_drive: "Google Drive is connected. Pick files to share from its folder in Files.",
  microsoft_files: "OneDrive is connected. Choose the folder the workspace can see.",
};

/** "Skills and tools": what the workspace's agents can do beyond the basics. */
export function ExtensionsPage() {
  const { view } = useProject();
  const { search, pathname } = useLocation();
  const navigate = useNavigate();
  const toast = useToast();
  const query = new URLSearchParams(search);
  const tab = firstTab(query);
  const ref = workspaceRef(view.project);
  const connectedSeen = useRef(false);

  const connected = query.get("connected");
  useEffect(() => {
    if (!connected || connectedSeen.current) return;
    connectedSeen.current = true;
    const text = CONNECTED_TOASTS[connected];
    if (text) toast(text);
    navigate({ pathname, search: "?tab=connectors" }, { replace: true });
  }, [connected, navigate, pathname, toast]);

  const choose = (next: ExtensionsTab) => {
    const q = new URLSearchParams(search);
    q.delete("bought");
    q.delete("connected");
    if (next === "skills") q.delete("tab");
    else q.set("tab", next);
    const text = q.toString();
    navigate({ pathname, search: text ? "?" + text : "" }, { replace: true });
  };

  return (
    <div className="page-column extensions-page">
      <header className="extensions-head stack gap-1">
        <Link className="self-start quiet text-14" to={`/p/${ref}/people`}>
          Team
        </Link>
        <h1 className="flush">Skills and tools</h1>
        <p className="quiet-note">{"What your agents can do beyond the basics. Everything here is available to every agent on " + view.project.name + "."}</p>
      </header>
      <div className="tabs extensions-tabs wrap" role="tablist" aria-label="Skills and tools">
        {TABS.map((t) => (
          <button
            key={t.key}
            type="button"
            role="tab"
            id={`extensions-tab-${t.key}`}
            aria-selected={t.key === tab}
            aria-controls="extensions-panel"
            className="extensions-tab"
            onClick={() => choose(t.key)}
          >
            {t.label}
          </button>
        ))}
      </div>
      <section id="extensions-panel" role="tabpanel" aria-labelledby={`extensions-tab-${tab}`} className="extensions-panel stack gap-4 min-w-0">
        <Suspense
          fallback={
            <div className="workspace-loading flex justify-center quiet">
              <Spinner label="Loading" />
            </div>
          }
        >
          {tab === "skills" ? <SkillsPanel /> : null}
          {tab === "connectors" ? <ConnectorsPanel /> : null}
          {tab === "tools" ? <ToolServersPanel /> : null}
          {tab === "plugins" ? <PluginsPanel bought={query.has("bought")} /> : null}
        </Suspense>
      </section>
    </div>
  );
}
