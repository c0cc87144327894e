import { createContext, type ReactNode, useContext, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { useAuth, useOtherAccounts } from "../accounts/index.js";
import { useOwnAvailability } from "../availability/index.js";
import { Avatar, MenuSheet } from "../ui/index.js";
import { AccountMenu } from "./AccountMenu.js";
import "./chrome.css";

export interface AccountButtonProps {
  size?: number;
  /** The sidebar shows the person's name beside the picture. */
  showName?: boolean;
}

const SomethingNewContext = createContext(false);

/**
 * Follows the other signed-in accounts once for the whole frame (it also
 * announces their total for the window badge), however many account buttons show.
 */
export function OtherAccountsWatch({ children }: { children?: ReactNode }) {
  const others = useOtherAccounts();
  return <SomethingNewContext.Provider value={others.some((o) => o.unread > 0)}>{children}</SomethingNewContext.Provider>;
}

/** The signed-in person's picture with their own availability, opening the account menu. */
export function AccountButton({ size = 36, showName = false }: AccountButtonProps) {
  const { state } = useAuth();
  const somethingNew = useContext(SomethingNewContext);
  const [button, setButton] = useState<HTMLButtonElement | null>(null);
  const [open, setOpen] = useState(false);
  const navigate = useNavigate();
  const location = useLocation();
  const { record, loaded } = useOwnAvailability(state.status === "signedIn" ? state.me.id : null, { poll: true });
  if (state.status !== "signedIn") return null;
  const { me } = state;
  const label = somethingNew ? "Your account. Something new in another account" : "Your account";
  return (
    <>
      <button
        ref={setButton}
        type="button"
        className={"text-button account-button row gap-2 relative ink" + (showName ? " with-name" : "")}
        // With the name shown, the button is named by it after its own words.
        aria-label={showName ? undefined : label}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(true)}
      >
        {showName ? <span className="visually-hidden">{label + ": "}</span> : null}
        <Avatar
          decorative={showName}
          name={me.name || me.email}
          src={me.avatar_url ?? null}
          userId={me.id}
          size={size}
          declaredAvailability={loaded ? record : undefined}
        />
        {somethingNew ? <span className="account-button-mark absolute rounded-full top-0 left-0 bg-vor" aria-hidden /> : null}
        {showName ? <span className="grow min-w-0 truncate text-14 medium">{me.name}</span> : null}
      </button>
      <MenuSheet open={open} onClose={() => setOpen(false)} label="Your account" anchor={button} role="dialog">
        <AccountMenu returnPath={location.pathname + location.search} navigate={(path) => navigate(path)} onDone={() => setOpen(false)} />
      </MenuSheet>
    </>
  );
}
