import { isDesktopShell, openExternal } from "../../app/desktop/index.js";
import { webAppOrigin } from "../../app/signin/settings.js";
import { Button } from "../../app/ui/index.js";
import { BROWSER_CANNOT_CALL, CALLS_NEED_BROWSER } from "../call/texts.js";
import { SharePreview } from "../share/SharePreview.js";

/** Where no call can run: says so, and inside the shell hands the same page to the system browser. */
export function CallsNeedBrowser() {
  const open = () => openExternal((webAppOrigin ?? location.origin) + location.pathname);
  return (
    <div className="meeting-browser-only stack items-start gap-3 rounded-lg" role="status">
      <p>{isDesktopShell ? CALLS_NEED_BROWSER : BROWSER_CANNOT_CALL}</p>
      {isDesktopShell && webAppOrigin ? <Button onClick={open}>Open in browser</Button> : null}
      {isDesktopShell ? <SharePreview /> : null}
    </div>
  );
}
