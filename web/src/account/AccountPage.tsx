import { Link } from "react-router";
import { useAuth } from "../app/accounts/index.js";
import { AppFrame } from "../app/chrome/index.js";
import { SettingsLayout, useTabParam } from "../app/settings/index.js";
import { AiKeysPanel } from "./AiKeysPanel.js";
import { ApiTokensPanel } from "./api/ApiTokensPanel.js";
import { BlockedPeople } from "./BlockedPeople.js";
import { ConnectionSettings } from "./connections/ConnectionSettings.js";
import { DataTab } from "./DataTab.js";
import { EmailSwitches } from "./notifications/EmailSwitches.js";
import { NotificationSettings } from "./notifications/NotificationSettings.js";
import { AppearanceSettings } from "./profile/AppearanceSettings.js";
import { BubbleColours } from "./profile/BubbleColours.js";
import { NameEditor } from "./profile/NameEditor.js";
import { ProfilePhotoEditor } from "./profile/ProfilePhotoEditor.js";
import { accountTabs } from "./tabs.js";
import "./account.css";

function ActiveTab({ tab }: { tab: string }) {
  switch (tab) {
    case "calendars":
      return <ConnectionSettings area="calendar" />;
    case "alerts":
      return (
        <>
          <EmailSwitches />
          <NotificationSettings />
          <ConnectionSettings area="messaging" />
        </>
      );
    case "keys":
      return <AiKeysPanel />;
    case "api":
      return <ApiTokensPanel />;
    case "safety":
      return <BlockedPeople />;
    case "data":
      return <DataTab />;
    default:
      return (
        <>
          <ProfilePhotoEditor />
          <NameEditor />
          <AppearanceSettings />
          <BubbleColours />
        </>
      );
  }
}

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
        <ActiveTab key={active} tab={active} />
      </SettingsLayout>
    </AppFrame>
  );
}
