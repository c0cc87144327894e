import { type ComponentType, createContext, type CSSProperties, type ReactNode, useContext } from "react";
import { useAuth } from "../accounts/index.js";
import { isDesktopShell } from "../desktop/index.js";
import { useRealtime } from "../realtime/index.js";
import { DesktopStatusBar } from "../sync/index.js";
import { Logo, setFrameNoticeHost } from "../ui/index.js";
import { AccountButton, OtherAccountsWatch } from "./AccountButton.js";
import { isCallWindow } from "./callWindow.js";
import { GlobalHeader } from "./GlobalHeader.js";
import { Sidebar } from "./Sidebar.js";
import { SidebarProvider, useSidebar } from "./sidebarState.js";
import { WorkspaceRail } from "./WorkspaceRail.js";
import "./chrome.css";

export interface AppFrameProps {
  children?: ReactNode;
  /** Replaces the default header on phones. */
  phoneHeader?: ReactNode;
  /** The screen fills the frame and scrolls by itself. */
  fixed?: boolean;
  /** The screen's own workspace header, shown instead of the global one. */
  projectHeader?: ReactNode;
}

/** What the frame shows under its headers on every screen (the resolved-feedback notice); the wiring fills it. */
export const FrameNoticeSlot = createContext<ComponentType | null>(null);

function FrameNotice() {
  const Notice = useContext(FrameNoticeSlot);
  return Notice ? <Notice /> : null;
}

function StatusBar() {
  const { state } = useAuth();
  const { connected } = useRealtime();
  if (state.status !== "signedIn") return null;
  // Sync progress and the outbox count by the sign-in uid.
  return <DesktopStatusBar account={state.uid} connected={connected} />;
}

function Frame({ children, phoneHeader, fixed = false, projectHeader }: AppFrameProps) {
  const { expanded } = useSidebar();
  const style = { "--shell-status-height": isDesktopShell ? "28px" : "0px" } as CSSProperties;
  return (
    <div className={"app-frame flex bg-page ink" + (expanded ? " is-expanded" : "")} style={style}>
      {expanded ? <Sidebar /> : <WorkspaceRail />}
      <div className="app-frame-column stack grow min-w-0">
        <div className="app-frame-phone-header hidden">
          {phoneHeader ?? (
            <div className="row between pad-2-4">
              <Logo size={26} />
              <AccountButton size={32} />
            </div>
          )}
        </div>
        {projectHeader ?? <GlobalHeader />}
        <FrameNotice />
        <main className={"app-frame-screen grow min-h-0" + (fixed ? " is-fixed" : "")}>{children}</main>
        <div className="app-frame-notices" ref={setFrameNoticeHost} />
        {isDesktopShell ? <StatusBar /> : null}
      </div>
    </div>
  );
}

/** The frame of every signed-in screen; call windows get the screen alone, full-window and dark. */
export function AppFrame(props: AppFrameProps) {
  if (isCallWindow()) return <div className="call-window-frame fixed inset-0 scroll bg-page ink dark-palette">{props.children}</div>;
  return (
    <SidebarProvider>
      <OtherAccountsWatch>
        <Frame {...props} />
      </OtherAccountsWatch>
    </SidebarProvider>
  );
}
