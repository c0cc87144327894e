import { useEffect } from "react";
import { BrowserRouter } from "react-router";
import { AppRoutes, RoutedDesktopLinks } from "./AppRoutes.js";
import { AnalyticsPageView } from "../site/index.js";
import { registerFeatures } from "./features.js";
import { startAppearance } from "../app/appearance/index.js";

registerFeatures();
startAppearance();

/** The client's root. */
export function App() {
  useEffect(() => {
    // Set before paint by the entry page to hide the landing content; once the
    // app is mounted, its routes decide what shows.
    document.documentElement.classList.remove("has-session");
  }, []);

  return (
    <BrowserRouter>
      <div className="app">
        <AnalyticsPageView />
        <RoutedDesktopLinks />
        <AppRoutes />
      </div>
    </BrowserRouter>
  );
}
