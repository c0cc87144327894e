// The account menu: who this tab is, availability, the other accounts, the
// person's own places, signing out and the maker's credit.
import { Bell, CalendarDays, Folder, KeyRound, type LucideIcon, MessageSquareText, Settings, ShieldCheck } from "lucide-react";
import { useEffect, useState } from "react";
import { AccountMenuAccounts, useAuth } from "../accounts/index.js";
import { apiRequest } from "../api/index.js";
import { AvailabilityControl } from "../availability/index.js";
import { requestFeedback } from "../sync/index.js";
import { makerCredit } from "./maker.js";
import { type PanelName, useCanOpen } from "./openTargets.js";

interface MenuEntry {
  label: string;
  icon: LucideIcon;
  /** A path of the route table, or a panel; the entry shows only once that exists. */
  opens: { path: string } | { panel: PanelName };
  staffOnly?: boolean;
}

export const ACCOUNT_MENU_ENTRIES: readonly MenuEntry[] = [
  { label: "Feedback", icon: MessageSquareText, opens: { panel: "feedback" } },
  { label: "My Files and transfers", icon: Folder, opens: { path: "/files" } },
  { label: "Notifications and sounds", icon: Bell, opens: { path: "/account?tab=alerts" } },
  { label: "Calendars", icon: CalendarDays, opens: { path: "/account?tab=calendars" } },
  { label: "AI keys", icon: KeyRound, opens: { path: "/account?tab=keys" } },
  { label: "Account settings", icon: Settings, opens: { path: "/account" } },
  { label: "Staff tools", icon: ShieldCheck, opens: { path: "/admin" }, staffOnly: true },
];

/** Staff or not, asked only while something needs to know; any failure is "not staff". */
function useStaff(personId: string | null, needed: boolean): boolean {
  const [staff, setStaff] = useState<{ person: string; staff: boolean } | null>(null);
  useEffect(() => {
    if (!needed || !personId) return;
    let live = true;
    apiRequest<{ staff?: unknown }>("/admin/me").then(
      (answer) => live && setStaff({ person: personId, staff: answer?.staff === true }),
      () => live && setStaff({ person: personId, staff: false }),
    );
    return () => {
      live = false;
    };
  }, [personId, needed]);
  return staff?.person === personId && staff.staff;
}

export interface AccountMenuProps {
  /** Where switching and adding come back to. */
  returnPath: string;
  navigate(path: string): void;
  /** Called before an entry moves the app, so the menu can close. */
  onDone(): void;
}

export function AccountMenu({ returnPath, navigate, onDone }: AccountMenuProps) {
  const { state } = useAuth();
  const canOpen = useCanOpen();
  const personId = state.status === "signedIn" ? state.me.id : null;
  const staff = useStaff(personId, canOpen.route("/admin"));
  if (state.status !== "signedIn") return null;

  const shown = ACCOUNT_MENU_ENTRIES.filter(
    (entry) => ("path" in entry.opens ? canOpen.route(entry.opens.path) : canOpen.panel(entry.opens.panel)) && (!entry.staffOnly || staff),
  );
  const run = (entry: MenuEntry) => {
    onDone();
    if ("path" in entry.opens) navigate(entry.opens.path);
    else requestFeedback({ account: state.uid });
  };
  const credit = makerCredit();

  return (
    <AccountMenuAccounts
      returnPath={returnPath}
      navigate={navigate}
      availability={<AvailabilityControl accountId={state.me.id} />}
      footer={
        credit ? (
          <a className="account-menu-credit block border-top-line quiet text-12 no-underline" href={credit.url} target="_blank" rel="noopener noreferrer">
            {"Made by " + credit.name}
          </a>
        ) : null
      }
    >
      {shown.length > 0 ? (
        <div className="account-menu-group stack border-top-line">
          {shown.map((entry) => (
            <button key={entry.label} type="button" role="menuitem" className="menu-item" onClick={() => run(entry)}>
              <entry.icon size={18} aria-hidden />
              {entry.label}
            </button>
          ))}
        </div>
      ) : null}
    </AccountMenuAccounts>
  );
}
