import { useState } from "react";
import { apiPatch } from "../../app/api/index.js";
import { type Me, useAuth } from "../../app/accounts/index.js";
import { Button, TextField, useToast } from "../../app/ui/index.js";
import { SettingsCard } from "../../app/settings/index.js";
import { errorText } from "../errorText.js";

export const NAME_LIMIT = 40;

/** The name as it is saved: trimmed, with inner white space collapsed to one space. */
export const tidyName = (text: string) => text.trim().replace(/\s+/g, " ");

export function canSaveName(typed: string, current: string): boolean {
  const tidy = tidyName(typed);
  return tidy !== "" && tidy !== current;
}

export function NameEditor() {
  const { state, setMe } = useAuth();
  const toast = useToast();
  const current = state.status === "signedIn" ? state.me.name : "";
  const [name, setName] = useState(current);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const save = async () => {
    setBusy(true);
    setError(null);
    try {
      const me = await apiPatch<Me>("/me", { name: tidyName(name) });
      setMe(me);
      setName(me.name);
      toast("Your name is saved.");
    } catch (failure) {
      setError(errorText(failure, "That did not save. Try again."));
    } finally {
      setBusy(false);
    }
  };
  return (
    <SettingsCard title="Your name" intro="What everyone on your workspaces sees, and how they @mention you. A first name or a nickname works well.">
      <form
        className="form-row name-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (canSaveName(name, current) && !busy) void save();
        }}
      >
        <TextField label="Name" value={name} maxLength={NAME_LIMIT} error={error ?? undefined} onChange={(e) => setName(e.target.value)} />
        <Button type="submit" disabled={!canSaveName(name, current)} loading={busy}>
          Save
        </Button>
      </form>
    </SettingsCard>
  );
}
