import { useEffect } from "react";
import { useLocation } from "react-router";
import { publicHostRedirect } from "../app/publicSite/index.js";

/** On a public-site host, a move to an app address leaves for the web app origin. */
export function PublicHostWatcher() {
  const { pathname } = useLocation();
  useEffect(() => {
    publicHostRedirect(pathname);
  }, [pathname]);
  return null;
}
