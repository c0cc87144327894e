import { useEffect } from "react";

/** The client's root. */
export function App() {
  useEffect(() => {
    // Set before paint by the entry page to hide the landing content; once the
    // app is mounted, its routes decide what shows.
    document.documentElement.classList.remove("has-session");
  }, []);

  return <div className="app" />;
}
