import { apiPatch } from "../../app/api/index.js";
import { type Me, useAuth } from "../../app/accounts/index.js";
import { useToast } from "../../app/ui/index.js";
import { SettingsCard } from "../../app/settings/index.js";
import { errorText } from "../errorText.js";

export const spaceColourChoices = [
  { key: "mint", label: "Mint" },
  { key: "marmalade", label: "Marmalade" },
  { key: "vor", label: "Vor" },
  { key: "grey", label: "Grey" },
  { key: "white", label: "White" },
] as const;

export function BubbleColours() {
  const { state, setMe } = useAuth();
  const toast = useToast();
  if (state.status !== "signedIn") return null;
  const stored = state.me.bubble_color;
  const current = spaceColourChoices.some((c) => c.key === stored) ? (stored as string) : "mint";
  const choose = async (key: string) => {
    try {
      setMe(await apiPatch<Me>("/me", { bubble_color: key }));
    } catch (failure) {
      toast(errorText(failure, "That did not save. Try again."));
    }
  };
  return (
    <SettingsCard title="Your chat bubbles" intro="The colour of the messages you send, as you see them. Other people see their own choice.">
      <div className="button-row gap-3" role="radiogroup" aria-label="Bubble colour">
        {spaceColourChoices.map((c) => (
          <label key={c.key} className={"bubble-choice inline-flex items-center pointer is-" + c.key}>
            <input type="radio" name="bubble-colour" value={c.key} checked={c.key === current} onChange={() => void choose(c.key)} />
            <span className="bubble-swatch" aria-hidden />
            {c.label}
          </label>
        ))}
      </div>
    </SettingsCard>
  );
}
