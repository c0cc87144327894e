// The account menu's "Availability": the person sets their own, and an
// out-of-office with or without an end.
import { type ChangeEvent, type FormEvent, useEffect, useRef, useState } from "react";
import { Button, availabilityLabel, availabilityStatus, useToast } from "../ui/index.js";
import { announceAvailability, type AvailabilityStatus, saveOwnAvailability, useOwnAvailability } from "./ownAvailability.js";
import "./availability.css";

export const SAVE_FAILED = "Your availability could not be saved. Try again.";
export const FUTURE_ONLY = "Choose a future date and time.";

const CHOICES: { value: AvailabilityStatus; label: string }[] = [
  { value: "available", label: "Available" },
  { value: "away", label: "AFK" },
  { value: "out_of_office", label: "Out of Office" },
];

const DAY_MS = 86_400_000;

/** A time as the value of a local date-and-time field. */
function localValue(ms: number): string {
  const d = new Date(ms);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}`;
}

interface Editor {
  ends: boolean;
  returnAt: string;
}

export interface AvailabilityControlProps {
  /** The person whose availability this is; a change of person starts afresh. */
  accountId: string;
}

export function AvailabilityControl({ accountId }: AvailabilityControlProps) {
  const { record, loaded, reload } = useOwnAvailability(accountId);
  const toast = useToast();
  const [saving, setSaving] = useState(false);
  const [editor, setEditor] = useState<Editor | null>(null);
  const open = useRef(true);
  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  // The chooser and the label read the record at the same moment, so an ended
  // out-of-office shows as available in both before the reload has answered.
  const now = Date.now();
  const status = availabilityStatus(record, now);
  const label = availabilityLabel(record, now);

  const save = async (next: AvailabilityStatus, endsAt: string | null) => {
    setSaving(true);
    try {
      await saveOwnAvailability(next, endsAt);
      if (!open.current) return;
      setEditor(null);
      reload();
      announceAvailability();
    } catch {
      if (open.current) toast(SAVE_FAILED);
    } finally {
      if (open.current) setSaving(false);
    }
  };

  const openEditor = () => {
    const end = record?.status === "out_of_office" && record.ends_at ? Date.parse(record.ends_at) : NaN;
    setEditor({ ends: !Number.isNaN(end), returnAt: localValue(Number.isNaN(end) ? Date.now() + DAY_MS : end) });
  };

  const choose = (event: ChangeEvent<HTMLSelectElement>) => {
    const next = event.target.value as AvailabilityStatus;
    if (next === "out_of_office") openEditor();
    else void save(next, null);
  };

  const returnAt = editor?.ends ? new Date(editor.returnAt).getTime() : null;
  const pastEnd = returnAt !== null && !(returnAt > Date.now());
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!editor || pastEnd) return;
    void save("out_of_office", returnAt === null ? null : new Date(returnAt).toISOString());
  };

  return (
    // A group, not a landmark region: it is one part of the account sheet.
    <section className="availability-control stack gap-2" role="group" aria-label="Availability">
      <h3 className="availability-heading flush quiet text-12 semibold">Availability</h3>
      <select
        aria-label="Your availability"
        className="control control-sm availability-chooser"
        value={editor ? "out_of_office" : status}
        disabled={saving || !loaded}
        onChange={choose}
      >
        {CHOICES.map((choice) => (
          <option key={choice.value} value={choice.value}>
            {choice.label}
          </option>
        ))}
      </select>
      {label ? <p className="availability-label flush quiet text-13">{label}</p> : null}
      {status === "out_of_office" && !editor ? (
        <Button variant="ghost" size="sm" onClick={openEditor}>
          Change end time
        </Button>
      ) : null}
      {editor ? (
        <form className="stack gap-2" onSubmit={submit}>
          <label className="row gap-2 text-14">
            <input type="checkbox" checked={editor.ends} onChange={(e) => setEditor({ ...editor, ends: e.target.checked })} />
            End automatically
          </label>
          {editor.ends ? (
            <label className="availability-when row gap-2 text-14">
              Return at
              <input
                className="control control-sm"
                type="datetime-local"
                value={editor.returnAt}
                aria-invalid={pastEnd ? true : undefined}
                onChange={(e) => setEditor({ ...editor, returnAt: e.target.value })}
              />
            </label>
          ) : (
            <p className="flush quiet text-13">Until you turn it off.</p>
          )}
          {pastEnd ? (
            <p className="field-error" role="alert">
              {FUTURE_ONLY}
            </p>
          ) : null}
          <div className="availability-actions flex gap-2">
            <Button type="button" variant="ghost" size="sm" onClick={() => setEditor(null)} disabled={saving}>
              Cancel
            </Button>
            <Button type="submit" size="sm" disabled={saving || pastEnd}>
              {saving ? "Saving…" : "Save out of office"}
            </Button>
          </div>
        </form>
      ) : null}
    </section>
  );
}
