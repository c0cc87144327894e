// The address teammates can open: inside the shell the page lives on a private
// origin that nobody else can reach, so the link names the web app instead.
import { isDesktopShell } from "../../app/desktop/shell.js";
import { webAppOrigin } from "../../app/signin/settings.js";

export function shareableAddress(pathname: string, search: string, origin = location.origin, shell = isDesktopShell, web = webAppOrigin): string {
  return (shell && web ? web : origin) + pathname + search;
}

export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}
