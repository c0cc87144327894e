import { Ban, Bell, CalendarDays, Code, Database, KeyRound, UserRound } from "lucide-react";
import type { SettingsTab } from "../app/settings/index.js";

export const accountTabs: readonly SettingsTab[] = [
  { key: "profile", label: "Profile", icon: UserRound },
  { key: "calendars", label: "Calendars", icon: CalendarDays },
  { key: "alerts", label: "Notifications", icon: Bell },
  {
    key: "keys",
    label: "AI keys",
    icon: KeyRound,
    hint:
      "A key lets an agent use the AI account you already pay for. Your provider bills you directly, and Vorpin never adds a charge on top. An OpenAI or Google key also lets your agents make pictures.",
  },
  {
    key: "api",
    label: "Vorpin API",
    icon: Code,
    hint: "Connect AI apps such as Claude Code or Cursor to your workspaces, or call Vorpin from your own scripts.",
  },
  { key: "safety", label: "Blocked people", icon: Ban },
  { key: "data", label: "Your data", icon: Database },
];
