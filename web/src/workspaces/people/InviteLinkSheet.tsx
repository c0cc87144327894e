import { useEffect, useState } from "react";
import { Button, Dialog } from "../../app/ui/index.js";

export interface InviteLinkSheetProps {
  link: string;
  workspace: string;
  inviter: string;
  days: number;
  group: boolean;
  onClose(): void;
}

export function inviteMessage(inviter: string, workspace: string): string {
  return inviter + " invited you to " + workspace + " on Vorpin. Open this link to join:";
}

/** The ways an invite link can be sent, each carrying the message and the link. */
export function shareAddresses(link: string, text: string, workspace: string) {
  const full = text + " " + link;
  return {
    whatsapp: "https://api.whatsapp.com/send?" + new URLSearchParams({ text: full }).toString(),
    telegram: "https://t.me/share/url?" + new URLSearchParams({ url: link, text }).toString(),
    sms: "sms:?body=" + encodeURIComponent(full),
    email: "mailto:?subject=" + encodeURIComponent("Join " + workspace + " on Vorpin") + "&body=" + encodeURIComponent(full),
  };
}

/** Sends an invite link anywhere: the system share sheet, messaging apps, mail or the clipboard. */
export function InviteLinkSheet({ link, workspace, inviter, days, group, onClose }: InviteLinkSheetProps) {
  const [copied, setCopied] = useState(false);
  const text = inviteMessage(inviter, workspace);
  const ways = shareAddresses(link, text, workspace);
  const canShare = typeof navigator !== "undefined" && typeof navigator.share === "function";

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(timer);
  }, [copied]);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text + " " + link);
      setCopied(true);
    } catch {
      // The link stays in the field below to copy by hand.
    }
  };

  return (
    <Dialog title={(group ? "Invite a group to " : "Invite someone to ") + workspace} onClose={onClose} actions={<Button onClick={onClose}>Done</Button>}>
      <p>
        {group
          ? "Send this link to your group. Everyone who opens it joins as a member, until it ends in " + days +
            " days or the team is full. Anyone who gets the link can join, so share it only where you trust everyone. You can cancel it any time."
          : "Send this link any way you like. It works once, for the first person who opens it, and ends in " + days + " days. Make another for each person."}
      </p>
      <div className="button-row share-ways">
        {canShare ? (
          <Button
            variant="secondary"
            onClick={() => void navigator.share({ title: "Join " + workspace + " on Vorpin", text, url: link }).catch(() => {})}
          >
            Share… <span className="quiet-note">Instagram, Messages and the rest</span>
          </Button>
        ) : null}
        <a className="button button-secondary button-md" href={ways.whatsapp} target="_blank" rel="noopener noreferrer">
          WhatsApp
        </a>
        <a className="button button-secondary button-md" href={ways.telegram} target="_blank" rel="noopener noreferrer">
          Telegram
        </a>
        <a className="button button-secondary button-md" href={ways.sms}>
          Text message
        </a>
        <a className="button button-secondary button-md" href={ways.email}>
          Email
        </a>
        <Button variant="secondary" onClick={() => void copy()}>
          {copied ? "Copied" : "Copy the message and link"}
        </Button>
      </div>
      <p className="quiet-note">Instagram and some other apps have no web share button. Use Share… on your phone, or copy the link and paste it into a chat.</p>
      <label className="field">
        <span className="field-label">The link</span>
        <input className="field-input" readOnly value={link} data-feedback-redact="" onFocus={(e) => e.currentTarget.select()} />
      </label>
    </Dialog>
  );
}
