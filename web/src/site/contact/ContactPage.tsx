import { type FormEvent, useEffect, useId, useRef, useState } from "react";
import { Link } from "react-router";
import { SitePage } from "../chrome/SitePage.js";
import { mailLink, siteSettings } from "../settings.js";
import { CHECK_REMINDER, RecaptchaWidget } from "./RecaptchaWidget.js";
import { type ContactFields, failureText, messageFields, SEND_TIMEOUT_MS, sendContact, TOPICS } from "./sendContact.js";
import "./contact.css";

const EMPTY: ContactFields = { name: "", email: "", message: "", website: "", topic: TOPICS[0] };

function randomId(): string {
  return crypto.randomUUID();
}

function MailLink() {
  const email = siteSettings.contactEmail;
  return <a href={mailLink(email)}>{email}</a>;
}

function ContactForm({ onSent }: { onSent(): void }) {
  const [fields, setFields] = useState<ContactFields>(EMPTY);
  const [token, setToken] = useState("");
  const [reset, setReset] = useState(0);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [reminder, setReminder] = useState(false);
  const running = useRef(false);
  // The last attempt's message and id: an unchanged message keeps its id on a retry.
  const last = useRef<{ text: string; id: string } | null>(null);
  const leaving = useRef<AbortController | null>(null);
  const ids = { topic: useId(), name: useId(), email: useId(), message: useId(), website: useId() };

  useEffect(() => () => leaving.current?.abort(), []);

  const set = <K extends keyof ContactFields>(key: K, value: ContactFields[K]) => setFields((f) => ({ ...f, [key]: value }));

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (running.current) return;
    if (!token) {
      setReminder(true);
      return;
    }
    setReminder(false);
    const message = messageFields(fields);
    const text = JSON.stringify(message);
    const id = last.current && last.current.text === text ? last.current.id : randomId();
    last.current = { text, id };
    running.current = true;
    setBusy(true);
    setError(null);
    const abort = new AbortController();
    leaving.current = abort;
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      abort.abort();
    }, SEND_TIMEOUT_MS);
    let sent = false;
    try {
      await sendContact(message, id, token, abort.signal);
      sent = true;
    } catch (e) {
      if (!abort.signal.aborted || timedOut) setError(failureText(e, timedOut));
    } finally {
      clearTimeout(timer);
      running.current = false;
      leaving.current = null;
      // Each attempt spends its token: the next one needs a new check.
      setToken("");
      setReset((n) => n + 1);
      setBusy(false);
    }
    if (sent) onSent();
  };

  return (
    <form className="contact-form stack gap-5 card site-card border-box" onSubmit={(event) => void submit(event)} noValidate={false}>
      <fieldset className="contact-topics flush unpadded">
        <legend className="unpadded semibold" id={ids.topic}>What would you like to talk about?</legend>
        <div className="button-row contact-topic-buttons">
          {TOPICS.map((topic) => (
            <button className="pointer bg-surface rounded-pill border-card ink" key={topic} type="button" aria-pressed={fields.topic === topic} onClick={() => set("topic", topic)}>
              {topic}
            </button>
          ))}
        </div>
      </fieldset>
      <div className="contact-field stack gap-2">
        <label className="semibold" htmlFor={ids.name}>Your name</label>
        <input className="full-width border-box bg-surface rounded-md pad-3 ink"
          id={ids.name}
          name="name"
          required
          maxLength={100}
          autoComplete="name"
          placeholder="Sam Taylor"
          value={fields.name}
          onChange={(e) => set("name", e.target.value)}
        />
      </div>
      <div className="contact-field stack gap-2">
        <label className="semibold" htmlFor={ids.email}>Email address</label>
        <input className="full-width border-box bg-surface rounded-md pad-3 ink"
          id={ids.email}
          name="email"
          type="email"
          required
          maxLength={254}
          autoComplete="email"
          placeholder="sam@example.com"
          value={fields.email}
          onChange={(e) => set("email", e.target.value)}
        />
      </div>
      <div className="contact-field stack gap-2">
        <label className="semibold" htmlFor={ids.message}>Your message</label>
        <textarea className="full-width border-box bg-surface rounded-md pad-3 resize-y ink"
          id={ids.message}
          name="message"
          required
          minLength={10}
          maxLength={5000}
          rows={6}
          placeholder="What can we help with?"
          value={fields.message}
          onChange={(e) => set("message", e.target.value)}
        />
      </div>
      <div className="contact-honeypot clip absolute" aria-hidden="true">
        <label htmlFor={ids.website}>Leave this empty</label>
        <input id={ids.website} name="website" tabIndex={-1} autoComplete="off" value={fields.website} onChange={(e) => set("website", e.target.value)} />
      </div>
      <p className="quiet-note">
        We use these details to respond to your message. Please leave out passwords, API keys and sensitive workspace information.{" "}
        <Link to="/privacy">Privacy policy</Link>
      </p>
      <RecaptchaWidget onChange={setToken} reset={reset} />
      {reminder && !token ? (
        <p className="contact-error flush rounded-md pad-3-4 text-vor medium break-anywhere" role="alert">
          {CHECK_REMINDER}
        </p>
      ) : null}
      {error ? (
        <p className="contact-error flush rounded-md pad-3-4 text-vor medium break-anywhere" role="alert">
          {error + " You can also email "}
          <MailLink />.
        </p>
      ) : null}
      <button type="submit" className="button button-primary button-lg self-start" disabled={busy || !token}>
        {busy ? "Sending…" : "Send your message"}
      </button>
    </form>
  );
}

function ThankYou({ onAnother }: { onAnother(): void }) {
  return (
    <div className="contact-thanks stack items-start gap-3 card site-card border-box" role="status">
      <h2>
        <span className="block">Message sent.</span>{" "}
        <span className="block site-title-accent">Thanks for reaching out.</span>
      </h2>
      <p className="flush">The Vorpin team has your message. We’ll reply to the email address you gave us.</p>
      <button type="button" className="button button-secondary button-md" onClick={onAnother}>
        Send another message
      </button>
    </div>
  );
}

export function ContactPage() {
  const [sent, setSent] = useState(false);
  // A new form after "Send another message" forgets the last request, so it gets a new id.
  const [formKey, setFormKey] = useState(0);
  return (
    <SitePage
      title="Contact · Vorpin"
      description="Questions, help, feedback or a plan for a bigger team: write to the people who make Vorpin."
      width={1280}
    >
      <section className="site-hero site-column full-width border-box site-column-wide contact-hero">
        <p className="site-eyebrow text-vor text-13 bold">Contact us</p>
        <h1 className="site-title flush">
          <span className="block">Let’s start</span>{" "}
          <span className="block site-title-accent">a conversation.</span>
        </h1>
        <p className="site-lead quiet text-18">Tell us what you are working on, what is getting in the way, or what you would love Vorpin to do next. A person reads every message.</p>
      </section>
      <div className="site-column full-width border-box site-column-wide contact-layout grid gap-6">
        {sent ? (
          <ThankYou
            onAnother={() => {
              setSent(false);
              setFormKey((k) => k + 1);
            }}
          />
        ) : (
          <ContactForm key={formKey} onSent={() => setSent(true)} />
        )}
        <aside className="contact-aside card site-card border-box">
          <h2>Hi. We’re listening.</h2>
          <p className="text-18 semibold break-anywhere">
            <MailLink />
          </p>
          <p>Prefer your own inbox? Email us directly.</p>
          <ul>
            <li>
              <Link to="/pricing">Compare the plans.</Link>
            </li>
            <li>
              <Link to="/downloads">Download the desktop app.</Link>
            </li>
            <li>
              <Link to="/developers">Read the developer guide.</Link>
            </li>
          </ul>
        </aside>
      </div>
    </SitePage>
  );
}
