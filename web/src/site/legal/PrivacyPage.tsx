import { Link } from "react-router";
import { openCookieSettings } from "../../app/publicSite/index.js";
import { mailLink, siteSettings } from "../settings.js";
import { LegalPage } from "./LegalPage.js";

export const PRIVACY_UPDATED = "9 March 2026";

export function PrivacyPage() {
  const { legal, contactEmail } = siteSettings;
  const mail = <a href={mailLink(contactEmail)}>{contactEmail}</a>;
  return (
    <LegalPage
      title="Privacy policy"
      updated={PRIVACY_UPDATED}
      description="What Vorpin collects, why, who handles it, where it lives, how long it is kept and the rights you have."
    >
      <p>{legal.name + " runs Vorpin and is responsible for the personal data this policy describes. We collect as little as we can and never sell it."}</p>

      <h2>What we collect</h2>
      <ul>
        <li>Your account: name, e-mail address, picture and sign-in details.</li>
        <li>What you and your team put into Vorpin: messages, tasks, files, whiteboards, meetings, recordings and transcripts.</li>
        <li>How you use it: devices, sign-ins, errors and the requests the apps make, kept to keep Vorpin secure and working.</li>
        <li>Billing: the owner’s plan and payments. Card numbers go straight to Paystack; we never see them.</li>
        <li>Messages you send us through the contact form.</li>
      </ul>

      <h2>Why we use it, and on what basis</h2>
      <p>
        We use your data to run Vorpin for you (our contract with you), to keep it secure and to fix faults (our legitimate interest), to meet legal
        duties such as tax records, and, only with your consent, for optional attribution and measurement on our public site.
      </p>

      <h2>AI</h2>
      <p>
        Agents and AI features send what they need to an AI provider to answer: the instruction and the content it concerns. We do not let providers
        train on your content. When an agent runs on your own provider key, that provider handles the request under your agreement with it.
      </p>

      <h2>Who sees your content</h2>
      <p>
        The people and agents of your workspace, within the access each of them has, and people you share an item with. Our staff look at content only
        when you ask for help, to keep Vorpin safe, or when the law requires it, and every such look is logged.
      </p>

      <h2>Companies that handle data for us</h2>
      <p>
        Hosting and storage, sign-in, e-mail delivery, AI providers, payment (Paystack) and, on the public site with your consent, Google Analytics and
        Google Ads. Each handles data only on our instructions.
      </p>

      <h2>Where it lives, and moving it between countries</h2>
      <p>
        Our data centres are in the European Union. Where a company that handles data for us works from another country, we rely on an adequacy
        decision or standard contract clauses to protect it.
      </p>

      <h2>How long we keep it</h2>
      <p>
        Workspace content stays while the workspace exists and for 30 days after it is deleted, so that it can be restored. Security logs are kept for
        up to 12 months and billing records for as long as tax law requires. Contact messages are kept for 2 years.
      </p>

      <h2>Cookies and browser storage</h2>
      <p>
        Vorpin keeps sign-in, settings and your consent choice in your browser. Optional attribution, analytics and advertising storage are used only
        if you allow them. The <Link to="/cookies">cookie policy</Link> lists each item;{" "}
        <button type="button" className="text-button color-inherit underline" onClick={openCookieSettings}>
          change your choices
        </button>{" "}
        at any time.
      </p>

      <h2>Delete your Vorpin account</h2>
      <p>
        Close your account from Account settings. If you own workspaces, hand them over or delete them first. Your account and personal data are
        removed within 30 days; messages you sent in other people’s workspaces stay there, shown without your name.
      </p>

      <h2>Your rights</h2>
      <p>
        You can ask to see, correct, export or delete your data, to limit or object to how we use it, and to withdraw consent at any time. Write to{" "}
        {mail}. You can also complain to your data protection authority.
      </p>

      <h2>Age</h2>
      <p>Vorpin is for people aged 18 or older. We do not knowingly collect data from children.</p>

      <h2>Changes</h2>
      <p>When this policy changes we update the date above, and we tell account holders by e-mail before a change that matters takes effect.</p>
    </LegalPage>
  );
}
