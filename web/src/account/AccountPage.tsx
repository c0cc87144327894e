import { KeyRound } from "lucide-react";
import { Link } from "react-router";
import { useAuth } from "../app/accounts/index.js";
import { AppFrame } from "../app/chrome/index.js";
import { SettingsLayout, type SettingsTab, useTabParam } from "../app/settings/index.js";
import { AiKeysPanel } from "./AiKeysPanel.js";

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

/** The person's own settings, in tabs. */
export function AccountPage() {
  const { state } = useAuth();
  const [active, setTab] = useTabParam(accountTabs);
  if (state.status !== "signedIn") return null;
  const { name, email } = state.me;
  return (
    <AppFrame>
      <SettingsLayout
        title="Your account"
        intro={"Signed in as " + name + (email ? " (" + email + ")" : "") + "."}
        top={<Link to="/">Your workspaces</Link>}
        tabs={accountTabs}
        active={active}
        onTab={setTab}
      >
        {active === "keys" ? <AiKeysPanel /> : null}
      </SettingsLayout>
    </AppFrame>
  );
}
