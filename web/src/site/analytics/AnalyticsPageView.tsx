import { useEffect } from "react";
import { useLocation } from "react-router";
import { marketingAnalytics } from "./marketingAnalytics.js";

/** Measures each page anew: the previous run stops whenever the path or query changes. */
export function AnalyticsPageView() {
  const { pathname, search } = useLocation();
  useEffect(() => marketingAnalytics(), [pathname, search]);
  return null;
}
