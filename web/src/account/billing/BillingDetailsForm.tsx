import { useEffect, useState } from "react";
import { apiPost, apiRequest } from "../../app/api/index.js";
import { SettingsCard } from "../../app/settings/index.js";
import { Button, TextField } from "../../app/ui/index.js";

export const detailFields = [
  ["business_name", "Business / legal name"],
  ["registration_number", "Business registration number"],
  ["vat_number", "VAT / tax number"],
  ["billing_email", "Billing email"],
  ["address_line1", "Address line 1"],
  ["address_line2", "Address line 2"],
  ["city", "City"],
  ["region", "Province / region"],
  ["postal_code", "Postal code"],
  ["country", "Country"],
] as const;

type Details = Record<(typeof detailFields)[number][0], string>;

export function BillingDetailsForm({ projectKey }: { projectKey: string }) {
  const path = "/projects/" + encodeURIComponent(projectKey) + "/billing/details";
  const [details, setDetails] = useState<Details | null>(null);
  const [failed, setFailed] = useState(false);
  const [saving, setSaving] = useState(false);
  const [note, setNote] = useState<{ ok: boolean; text: string } | null>(null);
  useEffect(() => {
    let live = true;
    apiRequest<Details>(path).then(
      (answer) => live && setDetails(Object.fromEntries(detailFields.map(([k]) => [k, answer?.[k] ?? ""])) as Details),
      () => live && setFailed(true),
    );
    return () => {
      live = false;
    };
  }, [path]);
  const save = async () => {
    if (!details) return;
    setSaving(true);
    setNote(null);
    try {
      await apiPost(path, details);
      setNote({ ok: true, text: "Billing details saved. Used for future billing documents." });
    } catch {
      setNote({ ok: false, text: "Could not save billing details. Please try again." });
    } finally {
      setSaving(false);
    }
  };
  return (
    <SettingsCard
      title="Business and billing details"
      intro="For this workspace’s billing documents. Prices include VAT; saving details does not change your price or previous receipts."
    >
      {failed ? <p className="form-error">Could not load billing details. Reopen settings to retry.</p> : null}
      <form
        className="details-grid grid gap-3"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        {detailFields.map(([key, label]) => (
          <TextField
            key={key}
            label={label}
            maxLength={250}
            disabled={!details}
            type={key === "billing_email" ? "email" : "text"}
            value={details?.[key] ?? ""}
            onChange={(e) => setDetails((d) => d && { ...d, [key]: e.target.value })}
          />
        ))}
        <div className="form-actions is-start">
          <Button type="submit" disabled={!details || saving}>
            {saving ? "Saving…" : "Save billing details"}
          </Button>
        </div>
      </form>
      {note ? (
        <p className={note.ok ? "quiet-note" : "form-error"} role="status">
          {note.text}
        </p>
      ) : null}
    </SettingsCard>
  );
}
