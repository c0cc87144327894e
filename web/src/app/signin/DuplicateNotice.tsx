// An added account that turned out to be signed in here already.
import { type AccountEntry, firstName, isProviderName, providerLabels, type SignInWay } from "../accounts/index.js";
import { Button } from "../ui/index.js";
import { duplicateText } from "./errorText.js";
import { EMAIL_DUPLICATE } from "./texts.js";

export interface Duplicate {
  entry: AccountEntry;
  way: SignInWay;
}

export interface DuplicateNoticeProps {
  duplicate: Duplicate;
  onContinue(): void;
  onRetry(way: SignInWay): void;
}

export function DuplicateNotice({ duplicate, onContinue, onRetry }: DuplicateNoticeProps) {
  const { entry, way } = duplicate;
  // Apple offers only the device's Apple ID, so choosing again would end the same way.
  const again = isProviderName(way) && way !== "apple";
  return (
    <section className="signin-duplicate" role="status">
      <h1>Already signed in</h1>
      <p>{way === "email" ? EMAIL_DUPLICATE : "No duplicate account was added. " + duplicateText(way, entry.name || entry.email, entry.email)}</p>
      <Button onClick={onContinue}>{"Continue as " + firstName(entry)}</Button>
      <Button variant="ghost" onClick={() => onRetry(way)}>
        {again ? "Choose another " + providerLabels[way] + " account" : way === "email" ? "Use a different email" : "Use a different sign-in method or email"}
      </Button>
    </section>
  );
}
