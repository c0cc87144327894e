import { Link } from "react-router";
import { makerCredit } from "../../app/chrome/index.js";
import { appLink, openCookieSettings } from "../../app/publicSite/index.js";
import { Logo } from "../../app/ui/index.js";
import { mailLink, siteSettings } from "../settings.js";
import { CookieConsent } from "./CookieConsent.js";
import { SiteLink } from "./SiteLink.js";

/** The maker's legal line: year, trading name, registration and tax numbers, address. */
export function legalLine(year: number, legal = siteSettings.legal): string {
  return ["© " + year + " " + legal.name, legal.registration, legal.tax, legal.address].filter(Boolean).join(" · ");
}

export function SiteFooter() {
  const credit = makerCredit();
  const email = siteSettings.contactEmail;
  return (
    <footer className="site-footer bg-surface border-top-line">
      <div className="site-footer-inner grid border-box">
        <div className="site-footer-brand">
          <Link to="/" className="site-logo focus-ring inline-row rounded-sm ink no-underline" aria-label="Vorpin home">
            <Logo size={30} />
          </Link>
          <p className="site-footer-line">
            Good people. Big ideas.
            <br />
            One place to make them happen.
          </p>
          {credit ? (
            <a className="site-credit rounded-pill border-card text-13 no-underline" href={credit.url} target="_blank" rel="noopener noreferrer">
              {"Made by " + credit.name}
            </a>
          ) : null}
        </div>
        <nav className="site-footer-groups grid gap-6" aria-label="Footer">
          <div className="site-footer-group stack items-start gap-2">
            <h2 className="quiet text-13">Explore</h2>
            <Link to="/#spaces">Spaces</Link>
            <Link to="/#features">Features</Link>
            <Link to="/#agents">AI teammates</Link>
            <Link to="/pricing">Pricing</Link>
          </div>
          <div className="site-footer-group stack items-start gap-2">
            <h2 className="quiet text-13">Get going</h2>
            <SiteLink to={appLink("/signin")}>Open Vorpin</SiteLink>
            <Link to="/downloads">Download Vorpin</Link>
            <Link to="/developers">Developers &amp; API</Link>
            <Link to="/contact">Contact us</Link>
          </div>
          <div className="site-footer-group stack items-start gap-2">
            <h2 className="quiet text-13">The important bits</h2>
            <Link to="/privacy">Privacy</Link>
            <Link to="/terms">Terms</Link>
            <Link to="/cookies">Cookie policy</Link>
            <button type="button" className="site-footer-button unpadded pointer" onClick={openCookieSettings}>
              Cookie settings
            </button>
            <a href={mailLink(email)}>{email}</a>
          </div>
        </nav>
      </div>
      <p className="site-legal-line border-box border-top-line quiet text-13">{legalLine(new Date().getFullYear())}</p>
      <CookieConsent />
    </footer>
  );
}
