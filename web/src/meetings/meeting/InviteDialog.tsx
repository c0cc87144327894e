// "Invite to this meeting": more people and guests by e-mail, the open link
// anyone can join with, and the guests' links with a way to cancel each.
import { X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { ApiError, apiDelete, apiPost } from "../../app/api/index.js";
import { clock } from "../../app/api/clock.js";
import { Button, Dialog } from "../../app/ui/index.js";
import { PeoplePicker } from "../list/PeoplePicker.js";
import type { MeetingDetail } from "../room/join.js";
import type { MeetingGuest, TeamPerson } from "../types.js";
import { inviteReport, type InviteAnswer } from "./texts.js";

export interface InviteDialogProps {
  detail: MeetingDetail;
  team: readonly TeamPerson[];
  meId: string | null;
  onClose(): void;
  onChanged(): void;
}

const REMINDER_LEAD_MS = 600_000;

export function InviteDialog({ detail, team, meId, onClose, onChanged }: InviteDialogProps) {
  const m = detail.meeting;
  const [picked, setPicked] = useState<string[]>([]);
  const [emails, setEmails] = useState<string[]>([]);
  const [reminder, setReminder] = useState(false);
  const [busy, setBusy] = useState(false);
  const [report, setReport] = useState<{ done: string; problems: string[] } | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [guests, setGuests] = useState<MeetingGuest[]>(detail.guests ?? []);
  const [openUrl, setOpenUrl] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<unknown>(null);
  useEffect(() => setGuests(detail.guests ?? []), [detail.guests]);
  useEffect(() => () => {
    if (copiedTimer.current !== null) clock().clearTimeout(copiedTimer.current);
  }, []);

  const invited = (detail.invitees ?? []).map((p) => p.user_id);
  const farAhead = !!m.scheduled_for && Date.parse(m.scheduled_for) - clock().now() > REMINDER_LEAD_MS;

  const send = async () => {
    setBusy(true);
    setProblem(null);
    setReport(null);
    try {
      const answer = await apiPost<InviteAnswer & { guests: { id: string; email: string }[] }>(`/meetings/${m.id}/invites`, {
        user_ids: picked, emails, email_reminder: farAhead && reminder,
      });
      setReport(inviteReport(answer));
      setGuests((g) => [...g, ...answer.guests.map((x) => ({ id: x.id, email: x.email, open: false, joined: false }))]);
      setPicked([]);
      setEmails([]);
      onChanged();
    } catch (e) {
      setProblem(e instanceof ApiError && e.message ? e.message : "The invitations could not be sent. Try again.");
    } finally {
      setBusy(false);
    }
  };

  const getLink = async () => {
    setProblem(null);
    try {
      const answer = await apiPost<{ open_url: string }>(`/meetings/${m.id}/invites`, { open_link: true });
      setOpenUrl(answer.open_url);
      onChanged();
    } catch (e) {
      setProblem(e instanceof ApiError && e.message ? e.message : "The link could not be made. Try again.");
    }
  };

  const copyLink = async () => {
    if (!openUrl) return;
    try {
      await navigator.clipboard.writeText(openUrl);
      setCopied(true);
      if (copiedTimer.current !== null) clock().clearTimeout(copiedTimer.current);
      copiedTimer.current = clock().setTimeout(() => setCopied(false), 2000);
    } catch {
      setProblem("Copying is blocked here. Select the link and copy it.");
    }
  };

  const cancel = async (g: MeetingGuest) => {
    setProblem(null);
    try {
      await apiDelete(`/meetings/${m.id}/guests/${encodeURIComponent(g.id)}`);
      setGuests((all) => all.filter((x) => x.id !== g.id));
      if (g.open) setOpenUrl(null);
      onChanged();
    } catch (e) {
      setProblem(e instanceof ApiError && e.message ? e.message : "That link could not be cancelled. Try again.");
    }
  };

  return (
    <Dialog title="Invite to this meeting" onClose={onClose} actions={<Button variant="ghost" onClick={onClose}>Done</Button>}>
      <div className="meeting-form stack gap-3 min-w-0">
        <PeoplePicker team={team} meId={meId} exclude={invited} picked={picked} onPicked={setPicked} emails={emails} onEmails={setEmails} />
        {farAhead ? (
          <label className="meeting-check flex items-start gap-2">
            <input type="checkbox" checked={reminder} onChange={(e) => setReminder(e.target.checked)} />
            <span>Email these people a reminder ten minutes before the meeting.</span>
          </label>
        ) : null}
        <div>
          <Button loading={busy} disabled={picked.length === 0 && emails.length === 0} onClick={() => void send()}>Send invites</Button>
        </div>
        {report ? <p role="status">{report.done}</p> : null}
        {report?.problems.map((p) => <p key={p} className="meetings-problem" role="alert">{p}</p>)}

        <section className="meeting-open-link stack items-start gap-2 border-top-line" aria-labelledby="meeting-open-link">
          <h3 id="meeting-open-link">A link anyone can join with</h3>
          <p className="quiet-note">Whoever has it can join until the meeting ends. Share it only where you trust everyone.</p>
          {openUrl ? (
            <div className="meeting-open-link-row flex gap-2 full-width">
              <input className="field-input min-w-0" readOnly value={openUrl} aria-label="Link anyone can join with" data-feedback-redact="" onFocus={(e) => e.target.select()} />
              <Button variant="secondary" size="sm" onClick={() => void copyLink()}>{copied ? "Copied" : "Copy"}</Button>
            </div>
          ) : (
            <Button variant="secondary" size="sm" onClick={() => void getLink()}>Get the link</Button>
          )}
        </section>

        {guests.length > 0 ? (
          <ul className="stack-list meeting-guests" aria-label="Guests">
            {guests.map((g) => (
              <li className="row gap-3 border-top-line" key={g.id}>
                <span className="meeting-guest-name min-w-0 break-anywhere">{g.open ? "Link for anyone" : g.email}</span>
                <span className="quiet-note">{g.joined ? "Joined" : "Not yet"}</span>
                <button className="inline-flex pointer pad-1 color-inherit" type="button" aria-label={"Cancel the link for " + (g.open ? "anyone" : g.email)} onClick={() => void cancel(g)}>
                  <X size={14} aria-hidden="true" />
                </button>
              </li>
            ))}
          </ul>
        ) : null}
        {problem ? <p className="meetings-problem" role="alert">{problem}</p> : null}
      </div>
    </Dialog>
  );
}
