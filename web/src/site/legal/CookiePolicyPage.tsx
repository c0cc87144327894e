import { openCookieSettings } from "../../app/publicSite/index.js";
import { Button } from "../../app/ui/index.js";
import { mailLink, siteSettings } from "../settings.js";
import { LegalPage } from "./LegalPage.js";

const STORAGE: [string, string, string][] = [
  ["Your consent choice", "vorpin.cookie-choice", "180 days, then we ask again"],
  ["Sign-in and switching between accounts", "vorpin.session, vorpin.accounts, vorpin.slot and the sign-in library’s own keys", "Until you sign out"],
  ["App preferences you ask Vorpin to remember", "vorpin.appearance, vorpin.sidebar.expanded.v2 and similar", "Until you change or clear them"],
  ["Optional signup attribution", "vorpin.arrival (in this tab only)", "Until you sign in, withdraw consent or close the tab"],
  ["Optional marketing analytics (public site only)", "_ga, _ga_…", "Up to 180 days"],
  ["Optional advertising measurement (public site only)", "_gcl_…", "Up to 90 days"],
];

export function CookiePolicyPage() {
  const email = siteSettings.contactEmail;
  return (
    <LegalPage
      title="Cookie policy"
      eyebrow="Cookies & browser storage"
      heading={
        <>
          <span className="block">A little memory.</span>{" "}
          <span className="block site-title-accent">A clear choice.</span>
        </>
      }
      description="Which cookies and browser storage Vorpin uses, what each one is for, how long it lasts and how to change your choices."
    >
      <p>
        Vorpin remembers a few things in your browser so that it works: who you are signed in as and the settings you chose. Everything else is
        optional, off until you say yes, and easy to switch off again.
      </p>
      <div className="legal-actions">
        <Button variant="dark" onClick={openCookieSettings}>
          Change cookie choices
        </Button>
      </div>

      <div className="card legal-table-wrap rounded-lg">
        <table className="legal-table full-width text-14">
          <caption className="text-left">Storage used by Vorpin</caption>
          <thead>
            <tr>
              <th className="bg-subtle border-top-line pad-3-4 semibold text-left" scope="col">Purpose</th>
              <th className="bg-subtle border-top-line pad-3-4 semibold text-left" scope="col">Examples</th>
              <th className="bg-subtle border-top-line pad-3-4 semibold text-left" scope="col">How long</th>
            </tr>
          </thead>
          <tbody>
            {STORAGE.map(([purpose, examples, lasts]) => (
              <tr key={purpose}>
                <td className="border-top-line pad-3-4 text-left">{purpose}</td>
                <td className="border-top-line pad-3-4 text-left">
                  <code className="site-inline-code bg-subtle break-anywhere">{examples}</code>
                </td>
                <td className="border-top-line pad-3-4 text-left">{lasts}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>

      <h2>Optional signup attribution</h2>
      <p>
        With your consent, Vorpin keeps which campaign or site brought you here in this tab only, and sends it once when you sign up. It tells us which
        of our efforts work. Without consent nothing is kept.
      </p>

      <h2>Optional analytics</h2>
      <p>
        On our public marketing pages only, and only if you allow it, Google Analytics counts page views and clicks on download and sign-in links.
        Google signals and ad personalisation are off, and analytics never runs inside the Vorpin app or the desktop app.
      </p>

      <h2>Contact-form security</h2>
      <p>
        The contact form uses Google reCAPTCHA to keep robots out. It loads only on the contact page, when you open it, and its token travels with your
        message. Google’s privacy policy and terms apply to it.
      </p>

      <h2>Optional advertising measurement</h2>
      <p>
        The Google Ads tag loads on our public pages and on the sign-in page for visitors who are not signed in, with every permission denied, so it
        may send signals without cookies. Only if you allow advertising measurement may it store cookies to tell us which adverts led to a sign-up.
        When a workspace starts a paid subscription, one conversion event (an order number, no personal details) is sent through the tag, again only
        with your consent. We never use it to show you personalised adverts.
      </p>

      <h2>Changing your mind</h2>
      <p>
        Use “Change cookie choices” above or “Cookie settings” in the footer of any page. When you switch analytics or advertising off, we remove their
        cookies the next time you move between pages. Clearing your browser’s storage also resets your choice.
      </p>

      <h2>Questions</h2>
      <p>
        Write to <a href={mailLink(email)}>{email}</a>.
      </p>
    </LegalPage>
  );
}
