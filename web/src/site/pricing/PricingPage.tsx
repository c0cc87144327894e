import { Check } from "lucide-react";
import { useState } from "react";
import { Link, useNavigate } from "react-router";
import { useAuth } from "../../app/accounts/index.js";
import { workspaceRef } from "../../app/chrome/index.js";
import { formatMoney } from "../../app/format/index.js";
import { appLink, isPublicSiteHost } from "../../app/publicSite/index.js";
import { Dialog } from "../../app/ui/index.js";
import { type ProjectSummary, useProjectList } from "../../app/workspaces/index.js";
import { SitePage } from "../chrome/SitePage.js";
import { SiteLink } from "../chrome/SiteLink.js";
import { currencyName, planLabels, planPrice, usePublishedPlans, type PlanKey } from "./plans.js";
import "./pricing.css";

export type PlanChoice = { go: string } | { choose: ProjectSummary[] };

export function upgradePath(project: Pick<ProjectSummary, "short_id" | "name">, key: PlanKey): string {
  return "/p/" + workspaceRef(project) + "/upgrade?plan=" + key;
}

/** Where "Choose Basic" or "Choose Pro" leads: sign-in, the one owned workspace's upgrade, a new workspace, or a choice. */
export function planChoice(key: PlanKey, signedIn: boolean, projects: ProjectSummary[]): PlanChoice {
  if (!signedIn) return { go: appLink("/signin") };
  const owned = projects.filter((p) => p.role === "owner");
  if (owned.length === 1) return { go: upgradePath(owned[0]!, key) };
  if (owned.length === 0) return { go: "/new" };
  return { choose: owned };
}

interface PlanCard {
  key: PlanKey | "enterprise";
  per: string;
  audience: string;
  features: string[];
}

const CARDS: PlanCard[] = [
  {
    key: "free",
    per: "for as long as you like",
    audience: "Teams of up to 3 people",
    features: [
      "Chat with every kind of media",
      "Tasks in all eight views",
      "One-tap time tracking",
      "The shared whiteboard",
      "Video meetings of up to 4, with 60 minutes of transcript a month",
      "2 charts, 3D models or code runs a month",
      "No storage limit",
      "The first Space",
      "100 AI credits a month, shared across the owner’s Free workspaces",
      "Your own AI key, if you like",
    ],
  },
  {
    key: "basic",
    per: "a month, whole team",
    audience: "Teams of up to 5 people",
    features: [
      "Everything in Free",
      "Up to 2 additional Spaces in each workspace",
      "Meetings of up to 10, with 600 minutes of transcript",
      "5 pictures, charts, 3D models or code runs a month",
      "500 AI credits a month",
    ],
  },
  {
    key: "pro",
    per: "a month, whole team",
    audience: "6–25 people",
    features: [
      "Everything in Basic",
      "Unlimited Spaces",
      "5,000 AI credits a month",
      "Meetings of up to 25",
      "20 pictures, charts, 3D models or code runs a month",
    ],
  },
  {
    key: "enterprise",
    per: "",
    audience: "26+ people",
    features: ["Onboarding and support by quote", "Team limits by quote", "AI credits by quote"],
  },
];

const QUESTIONS: [string, string][] = [
  ["Who pays?", "Only the workspace owner. Everyone else on the team joins free, whatever the plan."],
  [
    "What if our team grows past the limit?",
    "Nothing is lost. The workspace becomes read-only for new work until you move to a plan that covers everyone, or remove people on the Team page.",
  ],
  ["What are Spaces?", "Rooms inside a workspace for a team, a client or a project, each with its own chat, tasks, whiteboards and files, and its own access."],
  [
    "What happens to Spaces if we move to a smaller plan?",
    "Spaces beyond the new plan’s allowance are archived, then removed after a grace period. Their tasks and whiteboards move back into the workspace, so nothing is lost.",
  ],
  ["Can we go back to Free?", "Yes. Cancel any time in Workspace settings. The paid plan runs to the end of the month you paid for, then the workspace drops to Free."],
];

function ChooseButton({ planKey, onChoose }: { planKey: PlanKey; onChoose: (choice: PlanChoice) => void }) {
  const { state } = useAuth();
  const { projects } = useProjectList();
  return (
    <button
      type="button"
      className={"button button-md " + (planKey === "pro" ? "button-primary" : "button-dark")}
      onClick={() => onChoose(planChoice(planKey, state.status === "signedIn", projects))}
    >
      {"Choose " + planLabels[planKey]}
    </button>
  );
}

export function PricingPage() {
  const plans = usePublishedPlans();
  const { state } = useAuth();
  const navigate = useNavigate();
  const [chooser, setChooser] = useState<{ key: PlanKey; owned: ProjectSummary[] } | null>(null);
  const price = (key: PlanKey) => formatMoney(planPrice(plans, key), plans.currency);
  const topup = plans.topup.credits.toLocaleString("en-US") + " credits for " + formatMoney(plans.topup.price_cents, plans.currency);
  const signedIn = state.status === "signedIn" && !isPublicSiteHost;

  const go = (to: string) => {
    if (/^[a-z]+:/i.test(to)) window.location.assign(to);
    else void navigate(to);
  };
  const choose = (key: PlanKey) => (choice: PlanChoice) => {
    if ("go" in choice) go(choice.go);
    else setChooser({ key, owned: choice.choose });
  };

  return (
    <SitePage
      title="Pricing · Vorpin"
      description="One price for the whole workspace, never per person. Free for up to 3 people; Basic, Pro and Enterprise for growing teams."
    >
      <section className="site-hero site-column full-width border-box">
        <p className="site-eyebrow text-vor text-13 bold">Pricing</p>
        <h1 className="site-title flush">One price for the whole team.</h1>
        <p className="site-lead quiet text-18">
          Vorpin charges each workspace one monthly price, never per person. Everyone on the team gets every tool, and only the owner pays.
        </p>
      </section>
      <section className="site-column full-width border-box" aria-label="Plans">
        <ul className="pricing-cards bare-list grid gap-4">
          {CARDS.map((card) => (
            <li key={card.key} className={"pricing-card card site-card border-box" + (card.key === "pro" ? " pricing-card-highlight" : "")}>
              <h2>{card.key === "enterprise" ? "Enterprise" : planLabels[card.key]}</h2>
              <p className="flush quiet text-15">{card.audience}</p>
              <p className="pricing-card-price flex wrap items-baseline gap-2 flush">
                <strong>{card.key === "enterprise" ? "Custom" : price(card.key)}</strong>
                {card.per ? <span className="quiet text-14">{card.per}</span> : null}
              </p>
              <ul className="pricing-card-features bare-list stack gap-2 grow text-14">
                {card.features.map((feature) => (
                  <li className="flex items-start gap-2" key={feature}>
                    <Check size={16} aria-hidden />
                    {feature}
                  </li>
                ))}
                {card.key === "pro" ? (
                  <li className="flex items-start gap-2">
                    <Check size={16} aria-hidden />
                    {"Top-ups of " + topup + " that never expire"}
                  </li>
                ) : null}
              </ul>
              <div className="pricing-card-action">
                {card.key === "free" ? (
                  <SiteLink to={signedIn ? "/new" : appLink("/signin")} className="button button-md button-secondary">
                    Start free
                  </SiteLink>
                ) : card.key === "enterprise" ? (
                  <Link to="/contact" className="button button-md button-secondary">
                    Discuss Enterprise
                  </Link>
                ) : (
                  <ChooseButton planKey={card.key} onChoose={choose(card.key)} />
                )}
              </div>
            </li>
          ))}
        </ul>
      </section>
      <section className="site-section site-column full-width border-box pricing-credits">
        <h2 className="site-section-title">How credits work</h2>
        <ul className="pricing-facts stack gap-2 flush">
          <li>{"Top-ups of " + topup + " on every plan. They belong to one workspace and never expire."}</li>
          <li>Monthly credits reset each month and do not roll over.</li>
          <li>An agent’s step costs about 1 credit on low-cost models and 20 to 80 on premium ones.</li>
          <li>Agents on your own AI key use no credits at all.</li>
        </ul>
      </section>
      <section className="site-section site-column full-width border-box site-questions">
        <h2 className="site-section-title">Fair questions</h2>
        {QUESTIONS.map(([question, answer]) => (
          <details key={question}>
            <summary>{question}</summary>
            <p>{answer}</p>
          </details>
        ))}
        <p className="pricing-small quiet text-14">
          {"Prices include VAT at 15% and are in " +
            currencyName(plans.currency) +
            ". Payments are handled by Paystack. Prices may change with 30 days' notice."}
        </p>
      </section>
      {chooser ? (
        <Dialog title="Which workspace is this for?" onClose={() => setChooser(null)}>
          <ul className="stack-list pricing-chooser">
            {chooser.owned.map((project) => (
              <li key={project.id}>
                <Link to={upgradePath(project, chooser.key)} onClick={() => setChooser(null)}>
                  {project.name}
                </Link>
              </li>
            ))}
          </ul>
        </Dialog>
      ) : null}
    </SitePage>
  );
}
