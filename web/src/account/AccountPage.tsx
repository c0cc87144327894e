import { Link } from "react-router";
import { useAuth } from "../app/accounts/index.js";
import { AppFrame } from "../app/chrome/index.js";
import { SettingsLayout, useTabParam } from "../app/settings/index.js";
import { AiKeysPanel } from "./AiKeysPanel.js";
import { accountTabs } from "./tabs.js";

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
