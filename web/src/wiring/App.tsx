import { useEffect } from "react";
import { BrowserRouter } from "react-router";
import { registerChatEngines } from "../chat/cache/index.js";
import { AppRoutes, RoutedDesktopLinks } from "./AppRoutes.js";

// Once per page: the chat caches follow the tab account's socket while it is signed in.
registerChatEngines();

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
        <RoutedDesktopLinks />
        <AppRoutes />
      </div>
    </BrowserRouter>
  );
}
