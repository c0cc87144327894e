import { useState } from "react";
import { apiDelete, apiRequest, useApiData } from "../app/api/index.js";
import { SettingsCard } from "../app/settings/index.js";
import { Button, useToast } from "../app/ui/index.js";
import { errorText } from "./errorText.js";

export function BlockedPeople() {
  const toast = useToast();
  const { data, loading, reload } = useApiData(() => apiRequest<{ people: { id: string; name: string }[] }>("/me/blocks"), []);
  const [busy, setBusy] = useState<string | null>(null);
  const unblock = async (id: string) => {
    setBusy(id);
    try {
      await apiDelete("/me/blocks/" + encodeURIComponent(id));
      reload();
    } catch (failure) {
      toast(errorText(failure, "Could not unblock this person."));
    } finally {
      setBusy(null);
    }
  };
  return (
    <SettingsCard
      title="Blocked people"
      intro="Blocking stops direct contact and alerts. Shared workspace discussions remain visible. To report abuse, open the message menu and choose Report."
    >
      {loading && !data ? (
        <p className="quiet-note">Loading…</p>
      ) : data && data.people.length === 0 ? (
        <p className="quiet-note">You have not blocked anyone.</p>
      ) : (
        <ul className="stack-list key-list">
          {data?.people.map((p) => (
            <li key={p.id} className="card list-row key-row rounded-lg between pad-3-4">
              <span>{p.name}</span>
              <Button variant="secondary" size="sm" onClick={() => void unblock(p.id)} loading={busy === p.id} disabled={busy !== null && busy !== p.id}>
                Unblock
              </Button>
            </li>
          ))}
        </ul>
      )}
    </SettingsCard>
  );
}
