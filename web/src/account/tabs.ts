import { KeyRound } from "lucide-react";
import type { SettingsTab } from "../app/settings/index.js";

// The tabs whose screens exist; the others join in the table's order as they land.
export const accountTabs: readonly SettingsTab[] = [
  {
    key: "keys",
    label: "AI keys",
    icon: KeyRound,
    hint:
      "A key lets an agent use the AI account you already pay for. Your provider bills you directly, and Vorpin never adds a charge on top. An OpenAI or Google key also lets your agents make pictures.",
  },
];
