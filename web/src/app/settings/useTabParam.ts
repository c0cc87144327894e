import { useCallback } from "react";
import { useLocation, useNavigate } from "react-router";

export interface SettingsTab {
  key: string;
  label: string;
  /** Shown first in the tab's section. */
  hint?: string;
  icon?: import("lucide-react").LucideIcon;
}

/** The tab a settings address names; returns from checkout open the plan tab. */
export function tabFromQuery(search: string, keys: readonly string[]): string {
  const query = new URLSearchParams(search);
  const asked = query.get("tab") ?? (query.get("billing") === "done" || query.get("credits") === "done" ? "plan" : null);
  return asked !== null && keys.includes(asked) ? asked : (keys[0] ?? "");
}

/** The active tab and a setter that rewrites "tab" in place, without a new history entry. */
export function useTabParam(tabs: readonly SettingsTab[]): [string, (key: string) => void] {
  const location = useLocation();
  const navigate = useNavigate();
  const keys = tabs.map((t) => t.key);
  const active = tabFromQuery(location.search, keys);
  const setTab = useCallback(
    (key: string) => {
      const query = new URLSearchParams(location.search);
      query.set("tab", key);
      navigate({ pathname: location.pathname, search: "?" + query.toString(), hash: location.hash }, { replace: true });
    },
    [location.pathname, location.search, location.hash, navigate],
  );
  return [active, setTab];
}
