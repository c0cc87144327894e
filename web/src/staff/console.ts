import { createContext, useContext } from "react";
import type { SettingsTab } from "../app/settings/index.js";

export const staffTabs: SettingsTab[] = [
  { key: "overview", label: "Overview" },
  { key: "people", label: "People", hint: "Everyone with an account. Opening someone is logged." },
  { key: "projects", label: "Workspaces", hint: "Every workspace, with its plan and how much it uses. Opening one is logged; what is inside it stays private." },
  { key: "money", label: "Money", hint: "Paid plans, top-ups, credits given and plugin sales." },
  { key: "ai", label: "AI usage", hint: "What AI cost in the last 30 days, at the providers' list prices." },
  { key: "models", label: "Vorpin AI", hint: "Providers, discovery, model availability and credit pricing." },
  { key: "system", label: "System", hint: "The services Vorpin runs on." },
  { key: "feedback", label: "Feedback" },
  {
    key: "reports", label: "Reports",
    hint: "You can see what was reported and a little around it. If something is illegal, sexual content involving anyone under 18 above all: close the account, keep the report, and tell the authorities.",
  },
  { key: "plugins", label: "Plugins" },
  { key: "github", label: "GitHub app" },
  { key: "apps", label: "Outside apps", hint: "The Google, Microsoft, Telegram and WhatsApp apps that switch on drives, calendars and alerts for everyone." },
  { key: "tools", label: "Tools" },
  { key: "log", label: "Log", hint: "Everything staff opened or did, newest first." },
];

export interface StaffNavigation {
  openTab(key: string): void;
  openWorkspace(shortId: string): void;
  openPerson(id: string): void;
}

export const StaffNav = createContext<StaffNavigation>({ openTab() {}, openWorkspace() {}, openPerson() {} });
export const useStaffNav = () => useContext(StaffNav);

/** The app-store reviewer's account, whose demo workspaces staff may reset. */
export const REVIEWER_EMAIL = "reviewer@vorpin.test";
