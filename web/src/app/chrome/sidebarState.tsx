import { PanelLeft } from "lucide-react";
import { createContext, type ReactNode, useCallback, useContext, useMemo, useState } from "react";
import { readLocal, SIDEBAR_KEY, writeLocal } from "./storage.js";
import "./chrome.css";

interface SidebarValue {
  expanded: boolean;
  toggle(): void;
}

const SidebarContext = createContext<SidebarValue>({ expanded: false, toggle: () => {} });

export function SidebarProvider({ children }: { children?: ReactNode }) {
  const [expanded, setExpanded] = useState(() => readLocal(SIDEBAR_KEY) === "true");
  const toggle = useCallback(() => {
    setExpanded((was) => {
      writeLocal(SIDEBAR_KEY, String(!was));
      return !was;
    });
  }, []);
  const value = useMemo(() => ({ expanded, toggle }), [expanded, toggle]);
  return <SidebarContext.Provider value={value}>{children}</SidebarContext.Provider>;
}

export function useSidebar(): SidebarValue {
  return useContext(SidebarContext);
}

/** Flips between the expanded sidebar and the compact rail. */
export function SidebarToggle() {
  const { expanded, toggle } = useSidebar();
  return (
    <button
      type="button"
      className="sidebar-toggle hover-fill centered pointer rounded-sm ink"
      aria-label={(expanded ? "Collapse" : "Expand") + " workspace sidebar"}
      aria-expanded={expanded}
      title={expanded ? "Compact sidebar" : "Show workspaces and Spaces"}
      onClick={toggle}
    >
      <PanelLeft size={18} aria-hidden />
    </button>
  );
}
