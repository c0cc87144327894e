export interface PersonalFile {
  id: string;
  name: string;
  mime: string;
  bytes: number;
  created_at: string;
}

export interface Transfer {
  id: string;
  name: string;
  mime: string;
  bytes: number;
  sender_id: string;
  sender_name: string;
  recipient_id: string;
  recipient_name: string;
  /** The device it was sent to, when sent to one's own device. */
  device_id?: string | null;
  status: string;
  expires_at: string;
  created_at: string;
}

export interface TransferDevice {
  id: string;
  platform: string;
  name: string;
  seen_at: string;
}

export const TRANSFERS_CHANGED_EVENT = "vorpin:transfers-changed";
export const MAX_PERSONAL_BYTES = 104_857_600;
export const RECENT_MS = 90_000;

/**
 * Whether a transfer arrives here: it is to this person and to this device (or to no
 * device in particular). A transfer to another of one's own devices stays outgoing
 * on the device that sent it.
 */
export function arrivesHere(t: Transfer, me: string, deviceId: string | null): boolean {
  return t.recipient_id === me && (!t.device_id || t.device_id === deviceId);
}

export function transferLine(t: Transfer, me: string): string {
  if (t.sender_id === me && t.recipient_id === me) return "To your device";
  if (t.sender_id === me) return `To ${t.recipient_name}`;
  return `From ${t.sender_name}`;
}

export function statusText(status: string): string {
  if (status === "pending") return "Waiting for acceptance";
  if (status === "accepted") return "Ready to save";
  return status;
}
