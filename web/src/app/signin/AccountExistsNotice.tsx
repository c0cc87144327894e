import { type ProviderName, providerLabels, type SignInWay } from "../accounts/index.js";
import { Button } from "../ui/index.js";
import type { AccountExists } from "./accountExists.js";

export interface AccountExistsNoticeProps {
  conflict: AccountExists;
  /** The provider the person just tried. */
  provider: ProviderName;
  onWay(way: SignInWay): void;
}

export function AccountExistsNotice({ conflict, provider, onWay }: AccountExistsNoticeProps) {
  const known = conflict.ways.filter((way) => way !== provider);
  const offered: SignInWay[] = known.length > 0 ? known : ["email", "google"];
  return (
    <section className="signin-exists">
      <h2>{(conflict.email ?? "That email") + " already has a Vorpin account"}</h2>
      <p>{"It signs in another way. Sign in to it once that way, and " + providerLabels[provider] + " works for it from then on."}</p>
      {offered.map((way, i) => (
        <Button key={way} variant={i === 0 ? "primary" : "secondary"} onClick={() => onWay(way)}>
          {way === "email"
            ? "Email me a sign-in link"
            : "Continue with " + providerLabels[way] + (conflict.email ? " as " + conflict.email : "")}
        </Button>
      ))}
      {known.length === 0 ? <p className="quiet text-14">If the link opens in another app or browser, it shows a 6-digit code to type here.</p> : null}
    </section>
  );
}
