import { randomUUID } from "node:crypto";

export interface Mail {
  id: string;
  to: string;
  subject: string;
  text: string;
  /** The link the mail is about, so tests need not dig it out of the text. */
  link: string | null;
  sent_at: string;
}

/** Mail the stand-in would send; nothing leaves the machine, tests read it from here. */
export class MailOutbox {
  private mails: Mail[] = [];
  private failures = 0;

  /** `onSend` is told of each mail as it goes out (the stand-in's log shows them). */
  constructor(private readonly onSend?: (mail: Mail) => void) {}

  send(mail: Omit<Mail, "id" | "sent_at">, at: number): Mail {
    const item = { id: randomUUID(), ...mail, sent_at: new Date(at).toISOString() };
    this.mails.push(item);
    // A long development session should not grow without bound.
    if (this.mails.length > 1000) this.mails.splice(0, this.mails.length - 1000);
    this.onSend?.(item);
    return item;
  }

  /** The next `count` mails of `trySend` do not go out, as when the mail service is down. */
  failNext(count: number): void {
    this.failures = count;
  }

  /** Sends unless a failure was asked for; null when the mail did not go out. */
  trySend(mail: Omit<Mail, "id" | "sent_at">, at: number): Mail | null {
    if (this.failures > 0) {
      this.failures--;
      return null;
    }
    return this.send(mail, at);
  }

  list(to?: string): Mail[] {
    const want = to?.toLowerCase();
    return this.mails.filter((m) => want === undefined || m.to === want);
  }

  clear(): void {
    this.mails = [];
    this.failures = 0;
  }
}
