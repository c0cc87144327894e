import type { ComponentProps, ReactNode } from "react";
import { Link } from "react-router";
import { useAuth } from "../app/accounts/index.js";
import { AppFrame } from "../app/chrome/AppFrame.js";
import { isCallWindow } from "../app/chrome/callWindow.js";
import { Logo } from "../app/ui/index.js";

/** A page of its own for visitors: the logo and the screen. */
export function BarePage({ children }: { children?: ReactNode }) {
  return (
    <div className="bare-page bg-page ink">
      <header className="bare-page-header">
        <Link to="/signin" aria-label="Sign in to Vorpin">
          <Logo size={26} />
        </Link>
      </header>
      <main className="bare-page-main">{children}</main>
    </div>
  );
}

/**
 * The page frame of workspace screens: in a call window a dark frame filling
 * the window, elsewhere the application frame (a bare page for visitors, who
 * have no workspaces to list).
 */
export function CallWindowFrame(props: ComponentProps<typeof AppFrame>) {
  const { state } = useAuth();
  if (state.status !== "signedIn" && !isCallWindow()) return <BarePage>{props.children}</BarePage>;
  return <AppFrame {...props} />;
}
