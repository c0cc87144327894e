import type { ReactNode } from "react";
import { SitePage } from "../chrome/SitePage.js";
import "./legal.css";

/** The date the legal pages share unless one says otherwise. */
export const LEGAL_UPDATED = "2 March 2026";

export interface LegalPageProps {
  title: string;
  /** The document's description while the page shows. */
  description: string;
  updated?: string;
  eyebrow?: string;
  heading?: ReactNode;
  children: ReactNode;
}

export function LegalPage({ title, description, updated = LEGAL_UPDATED, eyebrow, heading, children }: LegalPageProps) {
  return (
    <SitePage title={title + " · Vorpin"} description={description} className="landing-root">
      <article className="site-column full-width border-box site-column-narrow legal">
        <header className="legal-head">
          {eyebrow ? <p className="site-eyebrow text-vor text-13 bold">{eyebrow}</p> : null}
          <h1 className="site-title flush legal-title">{heading ?? title}</h1>
          <p className="legal-updated quiet">{"Last updated " + updated + "."}</p>
        </header>
        <div className="legal-body text-16">{children}</div>
      </article>
    </SitePage>
  );
}
