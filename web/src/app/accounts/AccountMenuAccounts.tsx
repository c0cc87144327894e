import { LogOut, UserPlus } from "lucide-react";
import { type ReactNode, useState } from "react";
import { Avatar } from "../ui/Avatar.js";
import { useToast } from "../ui/toast.js";
import { firstName } from "./accountList.js";
import { useAuth } from "./AuthProvider.js";
import { page } from "./page.js";
import { beginAddAccount, openAccountSlot, signOutAllAccounts, SLOTS_FULL_MESSAGE } from "./slots.js";
import { isShell } from "../bridge/ipc.js";
import { unreadLabel, useOtherAccounts } from "./useOtherAccounts.js";
import "./accountMenu.css";

export interface AccountMenuAccountsProps {
  /** Where switching and adding come back to. */
  returnPath?: string;
  /** Moves the app to a path without a page load; adding goes through it. */
  navigate?: (path: string) => void;
  /** Rendered below who this tab is: the availability control. */
  availability?: ReactNode;
  /** Rendered between the sign-in part and the sign-out items (the rest of the menu). */
  children?: ReactNode;
  /** Rendered last: the maker's credit. */
  footer?: ReactNode;
}

/** The account part of the account menu: who this tab is, the other accounts, adding and signing out. */
export function AccountMenuAccounts({ returnPath = "/", navigate = page.load, availability, children, footer }: AccountMenuAccountsProps) {
  const { state, signOut } = useAuth();
  const others = useOtherAccounts();
  const toast = useToast();
  const [busy, setBusy] = useState(false);
  if (state.status !== "signedIn") return null;
  const { me } = state;
  const hasOthers = others.length > 0;

  const add = () => {
    if (!beginAddAccount()) {
      toast(SLOTS_FULL_MESSAGE);
      return;
    }
    navigate("/signin?add=1&next=" + encodeURIComponent(returnPath));
  };
  const signOutTab = async () => {
    setBusy(true);
    try {
      if (!(await signOut())) page.load("/");
    } finally {
      setBusy(false);
    }
  };
  const signOutAll = async () => {
    setBusy(true);
    try {
      await signOutAllAccounts(isShell());
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="stack">
      <div className="account-menu-me row gap-3">
        <Avatar name={me.name || me.email} src={me.avatar_url ?? null} userId={me.id} size={40} />
        <div className="min-w-0">
          <div className="account-menu-name">{me.name}</div>
          <div className="truncate quiet text-13">{me.email}</div>
          {hasOthers ? <div className="truncate quiet text-13">This tab's account</div> : null}
        </div>
      </div>
      {availability}
      {/* The sheet holds a field and a heading too; the items are a menu of their own. */}
      <div className="stack" role="menu" aria-label="Your account">
        <div className="account-menu-group stack border-top-line">
          {others.map((account) => (
            <button
              key={account.slot}
              type="button"
              role="menuitem"
              className="menu-item"
              aria-label={"Switch to " + account.name + ", " + account.email}
              onClick={() => openAccountSlot(account.slot, returnPath)}
            >
              <Avatar name={account.name || account.email} src={account.avatar} size={24} />
              <span className="grow min-w-0 truncate">{account.name}</span>
              {account.unread > 0 ? <span className="account-menu-badge rounded-pill bg-vor text-white text-12 bold text-center">{unreadLabel(account.unread)}</span> : null}
            </button>
          ))}
          <button type="button" role="menuitem" className="menu-item" onClick={add}>
            <UserPlus size={18} aria-hidden />
            Add another account
          </button>
        </div>
        {children}
        <div className="account-menu-group stack border-top-line">
          <button type="button" role="menuitem" className="menu-item" disabled={busy} onClick={() => void signOutTab()}>
            <LogOut size={18} aria-hidden />
            {hasOthers ? "Sign out of " + firstName(me) : "Sign out"}
          </button>
          {hasOthers ? (
            <button type="button" role="menuitem" className="menu-item" disabled={busy} onClick={() => void signOutAll()}>
              <LogOut size={18} aria-hidden />
              Sign out of all accounts
            </button>
          ) : null}
        </div>
      </div>
      {footer}
    </div>
  );
}
