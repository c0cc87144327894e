import { apiPatch } from "../../app/api/index.js";
import { type Me, useAuth } from "../../app/accounts/index.js";
import { SettingsCard, Switch } from "../../app/settings/index.js";
import { useToast } from "../../app/ui/index.js";
import { errorText } from "../errorText.js";

const ROWS = [
  {
    field: "task_reminders", label: "Email me about my tasks",
    hint: "One email when a task of yours is due within a day, and one if it goes late. Only tasks assigned to you.",
  },
  { field: "tips_emails", label: "Getting-started tips", hint: "Two short emails in your first week, on day 2 and day 7, with the next thing worth trying." },
  {
    field: "product_news", label: "Product news and updates", switchLabel: "Receive product news and updates",
    hint: "Occasional emails about what is new in Vorpin. Optional; turn this off any time. Essential service and security emails are separate.",
  },
] as const;

export function EmailSwitches() {
  const { state, setMe } = useAuth();
  const toast = useToast();
  if (state.status !== "signedIn") return null;
  const me = state.me;
  const change = async (field: string, value: boolean) => {
    try {
      setMe(await apiPatch<Me>("/me", { [field]: value }));
    } catch (failure) {
      toast(errorText(failure, "That did not save. Try again."));
    }
  };
  return (
    <SettingsCard title="Emails">
      <ul className="stack-list gap-3">
        {ROWS.map((row) => (
          <li key={row.field} className="switch-row row between gap-4">
            <div className="stack gap-half min-w-0">
              <strong>{row.label}</strong>
              <span className="quiet-note">{row.hint}</span>
            </div>
            <Switch checked={me[row.field] === true} label={"switchLabel" in row ? row.switchLabel : row.label} onChange={(v) => void change(row.field, v)} />
          </li>
        ))}
      </ul>
    </SettingsCard>
  );
}
