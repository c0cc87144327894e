// What both hand-over approval pages show around the person's confirmation.
import { useRef, type ReactNode } from "react";
import type { AuthState } from "../accounts/index.js";
import { Button, Logo, Spinner } from "../ui/index.js";
import { isFreshHandOver } from "./native.js";
import { SIGNING_IN } from "./texts.js";
import "./signin.css";

export function accountLine(me: { name?: string; email?: string }): string {
  const name = (me.name ?? "").trim();
  const email = me.email ?? "";
  return name ? name + " (" + email + ")" : email;
}

export function SignInProgress() {
  return (
    <main className="signin stack gap-4">
      <section className="signin-progress" aria-live="polite">
        <Spinner />
        <h1>{SIGNING_IN}</h1>
      </section>
    </main>
  );
}

export function Waiting({ text }: { text?: string }) {
  return (
    <main className="signin stack gap-4">
      <section className="signin-progress" aria-live="polite">
        <Spinner />
        {text ? <p>{text}</p> : null}
      </section>
    </main>
  );
}

/**
 * Whether the person just came back from a sign-in made for this page, judged
 * once, when the page first sees someone signed in. It only moves the focus
 * to the page's button; the person still confirms.
 */
export function useFreshHandOver(target: string, state: AuthState): boolean {
  const fresh = useRef<boolean | null>(null);
  if (fresh.current === null && state.status === "signedIn") fresh.current = isFreshHandOver(target, state.uid);
  return fresh.current === true;
}

export function SignInNotice({ text }: { text: string }) {
  return (
    <main className="signin stack gap-4">
      <Logo />
      <p className="text-vor" role="alert">
        {text}
      </p>
    </main>
  );
}

export interface ApprovalCardProps {
  title: string;
  line: string;
  warning: string;
  button: string;
  error: string | null;
  /** Focuses the button when the person just came back from a sign-in made for this page. */
  fresh: boolean;
  onApprove(): void;
  children?: ReactNode;
}

export function ApprovalCard({ title, line, warning, button, error, fresh, onApprove, children }: ApprovalCardProps) {
  return (
    <main className="signin stack gap-4">
      <Logo />
      <h1>{title}</h1>
      <p>{line}</p>
      <p className="quiet text-14">{warning}</p>
      {error ? (
        <p className="text-vor" role="alert">
          {error}
        </p>
      ) : null}
      <Button size="lg" autoFocus={fresh} onClick={onApprove}>
        {button}
      </Button>
      {children}
    </main>
  );
}
