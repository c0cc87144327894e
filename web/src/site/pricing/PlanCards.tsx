import { Check } from "lucide-react";
import { appLink } from "../../app/publicSite/index.js";
import "./pricing.css";
import { SiteLink } from "../chrome/SiteLink.js";
import { planPrice, sitePrice, usePublishedPlans, type PlanKey } from "./plans.js";

interface Card {
  key: PlanKey | "enterprise";
  name: string;
  audience: string;
  suffix: string;
  features: string[];
  button: { label: string; to: () => string };
  mark?: string;
}

const CARDS: Card[] = [
  {
    key: "free",
    name: "Free",
    audience: "For a small team with a big idea.",
    suffix: "forever",
    features: ["Up to 3 people", "100 monthly Vorpin AI credits", "Chat, all task views, time & whiteboards", "Meetings of up to 4", "Agents on your own AI key"],
    button: { label: "Start free", to: () => appLink("/signin?next=%2Fnew") },
  },
  {
    key: "basic",
    name: "Basic",
    audience: "A little more room to find your rhythm.",
    suffix: "/ workspace / month",
    features: ["Up to 5 people", "500 monthly Vorpin AI credits", "Up to 2 additional Spaces", "Meetings of up to 10", "Agents on your own AI key"],
    button: { label: "Explore Basic", to: () => "/pricing" },
  },
  {
    key: "pro",
    name: "Pro",
    audience: "More people. More possibilities.",
    suffix: "/ workspace / month",
    features: ["6–25 people", "Unlimited active Spaces", "Meetings of up to 25", "5,000 shared AI credits each month"],
    button: { label: "Explore Pro", to: () => "/pricing" },
    mark: "Room to grow",
  },
  {
    key: "enterprise",
    name: "Enterprise",
    audience: "A plan shaped around your team.",
    suffix: "by quote",
    features: ["26+ people", "Custom team limits and AI credits", "Onboarding and support by quote"],
    button: { label: "Discuss Enterprise", to: () => "/contact" },
  },
];

/** The four plans in short, for the marketing home. */
export function PlanCards() {
  const plans = usePublishedPlans();
  return (
    <ul className="plan-cards bare-list grid gap-4">
      {CARDS.map((card) => (
        <li key={card.key} className={"plan-card card site-card border-box" + (card.mark ? " plan-card-highlight" : "")}>
          <div className="row between gap-2">
            <h3>{card.name}</h3>
            {card.mark ? <span className="site-badge inline-row gap-1 rounded-pill bg-vor-tint text-vor text-12 bold nowrap">{card.mark}</span> : null}
          </div>
          <p className="flush quiet text-15">{card.audience}</p>
          <p className="plan-card-price flex wrap items-baseline gap-2 flush">
            <strong>{card.key === "enterprise" ? "Custom" : sitePrice(planPrice(plans, card.key), plans.currency)}</strong>
            <span className="quiet text-14">{card.suffix}</span>
          </p>
          <ul className="plan-card-features bare-list stack gap-2 grow text-14">
            {card.features.map((feature) => (
              <li className="flex items-start gap-2" key={feature}>
                <Check size={16} aria-hidden />
                {feature}
              </li>
            ))}
          </ul>
          <SiteLink to={card.button.to()} className={"button button-md " + (card.mark ? "button-primary" : "button-secondary")}>
            {card.button.label}
          </SiteLink>
        </li>
      ))}
    </ul>
  );
}
