// How the desktop parts move the app to another path. The app's router takes
// over this hook once it exists; until then a history entry plus a popstate
// event is what any router listens to.
import { raiseWindow } from "./operations.js";

export type Navigate = (path: string) => void;

export const historyNavigate: Navigate = (path) => {
  history.pushState(null, "", path);
  window.dispatchEvent(new PopStateEvent("popstate", { state: null }));
};

/** A path that switches accounts needs the full page load that picks the account's slot. */
export const fullPageLoad: Navigate = (path) => window.location.assign(path);

export function carriesAccount(path: string): boolean {
  const query = path.indexOf("?");
  return query >= 0 && new URLSearchParams(path.slice(query + 1)).has("account");
}

/** Brings the window forward, then opens the path in it. */
export async function openAppPath(path: string, navigate: Navigate, load: Navigate = fullPageLoad): Promise<void> {
  await raiseWindow();
  (carriesAccount(path) ? load : navigate)(path);
}
