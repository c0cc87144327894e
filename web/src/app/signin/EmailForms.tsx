import { type FormEvent, useState } from "react";
import { Button, TextField } from "../ui/index.js";
import { isInstalledWebApp } from "./device.js";
import { EMAIL_NOTE, sentNote } from "./texts.js";

export function EmailForm({ busy, onSend }: { busy: boolean; onSend(email: string): void }) {
  const [email, setEmail] = useState("");
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (email.trim() !== "") onSend(email.trim());
  };
  return (
    <form className="signin-email" onSubmit={submit}>
      <TextField label="Your email" type="email" autoComplete="email" value={email} onChange={(e) => setEmail(e.target.value)} disabled={busy} required />
      <Button type="submit" variant="dark" loading={busy}>
        Email me a link
      </Button>
      <p className="quiet text-14">
        {isInstalledWebApp()
          ? "A link from an email opens in your browser, not in this app. To sign in here, use one of the buttons above."
          : EMAIL_NOTE}
      </p>
    </form>
  );
}

export interface CodeFormProps {
  email: string;
  adding: boolean;
  busy: boolean;
  onCode(code: string): void;
  onOtherEmail(): void;
}

export function CodeForm({ email, adding, busy, onCode, onOtherEmail }: CodeFormProps) {
  const [code, setCode] = useState("");
  const submit = (event: FormEvent) => {
    event.preventDefault();
    const digits = code.replace(/\D/g, "");
    if (digits !== "") onCode(digits);
  };
  return (
    <section className="signin-sent">
      <h2>Check your email</h2>
      <p>{sentNote(email)}</p>
      <form onSubmit={submit}>
        <TextField
          className="signin-code-field"
          label="Code from the link"
          inputMode="numeric"
          autoComplete="one-time-code"
          maxLength={7}
          value={code}
          onChange={(e) => setCode(e.target.value)}
          disabled={busy}
        />
        <Button type="submit" loading={busy}>
          {adding ? "Add the account" : "Sign in"}
        </Button>
      </form>
      <Button variant="ghost" onClick={onOtherEmail} disabled={busy}>
        Use a different email
      </Button>
    </section>
  );
}
