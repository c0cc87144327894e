import { Link } from "react-router";
import { mailLink, siteSettings } from "../settings.js";
import { LegalPage } from "./LegalPage.js";

export function TermsPage() {
  const { legal, contactEmail } = siteSettings;
  return (
    <LegalPage title="Terms of use" description="The terms that apply when you use Vorpin: accounts, workspaces, agents, plans, credits and your data.">
      <p>
        {"These terms are an agreement between you and " +
          legal.name +
          " about your use of Vorpin: the web app, the desktop and phone apps, the API and the MCP server. By using Vorpin you accept them."}
      </p>

      <h2>Who can use Vorpin</h2>
      <p>
        You must be 18 or older to make an account. If you use Vorpin for an organisation, you confirm that you may accept these terms for it, and
        “you” then also means the organisation.
      </p>

      <h2>Your account and your workspaces</h2>
      <p>
        Keep your sign-in safe and tell us at once if you think someone else has used it. The owner of a workspace decides who joins, what each person
        may do and which plan it is on. Owners are responsible for the people they invite and for what happens in their workspaces.
      </p>

      <h2>Agents</h2>
      <p>
        AI agents in a workspace act on the instructions of its members, with the rights the workspace gives them. Agents can be wrong: check what they
        make before you rely on it. When an agent runs on your own AI provider key, that provider’s terms apply as well.
      </p>

      <h2>What is not allowed</h2>
      <ul>
        <li>Breaking the law, or helping someone else to do so.</li>
        <li>Harassing, threatening or deceiving people, or sharing content that exploits children.</li>
        <li>Sending spam, malware or anything meant to harm a computer or a network.</li>
        <li>Trying to get into accounts, workspaces or systems that are not yours, or to get around limits and security.</li>
        <li>Reselling Vorpin, or using it to build a competing service from its content.</li>
      </ul>
      <p>We may suspend a workspace or an account that breaks these rules, and we tell the owner why unless the law stops us.</p>

      <h2>Plans, payment and credits</h2>
      <p>
        Each workspace has one plan with one monthly price for the whole team, shown on the <Link to="/pricing">pricing page</Link>. Only the owner pays.
        Paid plans renew each month until you cancel; a cancelled plan runs to the end of the month you paid for. Monthly AI credits reset each month
        and do not roll over; credits you buy belong to one workspace and do not expire. Payments are handled by Paystack. We give 30 days’ notice of a
        price change.
      </p>

      <h2>Your data</h2>
      <p>
        What you put into Vorpin stays yours. You give us the right to store, copy and show it only as far as we need to run Vorpin for you and your
        team. The <Link to="/privacy">privacy policy</Link> explains what we collect and why. You can export a workspace, and your own data, at any
        time.
      </p>

      <h2>Our side</h2>
      <p>
        We work hard to keep Vorpin running, safe and backed up, but we cannot promise that it will never fail. As far as the law allows, Vorpin is
        provided as it is, and our liability for any claim is limited to what you paid us in the twelve months before it. Nothing here limits liability
        that the law does not allow us to limit.
      </p>

      <h2>Law and contact</h2>
      <p>
        {"These terms are governed by the law of the country where " + legal.name + " is registered" + (legal.address ? " (" + legal.address + ")" : "") + ". Questions about them go to "}
        <a href={mailLink(contactEmail)}>{contactEmail}</a>.
      </p>
    </LegalPage>
  );
}
