import { useId, useState } from "react";
import { Link } from "react-router";
import { estimate, PEOPLE_MAX, PEOPLE_MIN } from "./calculator.js";
import { currencySign, planLabels, sitePrice, usePublishedPlans } from "./plans.js";
import "./pricing.css";

export function PricingCalculator() {
  const plans = usePublishedPlans();
  const [people, setPeople] = useState(15);
  const [perPerson, setPerPerson] = useState("20");
  const peopleId = useId();
  const priceId = useId();
  const result = estimate(people, perPerson, plans);
  const money = (cents: number) => sitePrice(cents, plans.currency);

  return (
    <div className="pricing-calculator grid card site-card border-box">
      <div className="stack gap-6">
        <div className="calculator-field">
          <label className="block semibold" htmlFor={peopleId}>People on your team</label>
          <div className="calculator-slider row gap-3">
            <input className="grow"
              id={peopleId}
              type="range"
              min={PEOPLE_MIN}
              max={PEOPLE_MAX}
              step={1}
              value={people}
              onChange={(event) => setPeople(Number(event.target.value))}
            />
            <output htmlFor={peopleId}>{people}</output>
          </div>
        </div>
        <div className="calculator-field">
          <label className="block semibold" htmlFor={priceId}>What you pay per person each month</label>
          <div className="calculator-money inline-row gap-2 bg-surface rounded-md pad-x-3">
            <span className="quiet semibold" aria-hidden>{currencySign(plans.currency)}</span>
            <input className="ink"
              id={priceId}
              type="text"
              inputMode="decimal"
              autoComplete="off"
              value={perPerson}
              onChange={(event) => setPerPerson(event.target.value)}
            />
          </div>
        </div>
      </div>
      <div className="calculator-results stack gap-3" aria-live="polite">
        <div className="calculator-row grid bg-subtle rounded-lg pad-4">
          <span>{"Per-person tools for " + result.people + " people at " + money(result.perPersonCents) + " each"}</span>
          <strong>{money(result.perPersonTotalCents)}</strong>
          <span className="calculator-per quiet text-13">a month</span>
        </div>
        <div className="calculator-row grid bg-subtle rounded-lg pad-4 calculator-row-ours">
          <span>{"Vorpin " + (result.plan === null ? "Enterprise" : planLabels[result.plan]) + " for the whole team"}</span>
          {result.teamPriceCents === null ? (
            <>
              <strong>Custom quote</strong>
              <Link to="/contact" className="calculator-per quiet text-13">
                Discuss your team’s needs
              </Link>
            </>
          ) : (
            <>
              <strong>{money(result.teamPriceCents)}</strong>
              <span className="calculator-per quiet text-13">a month</span>
            </>
          )}
        </div>
        {result.savingCents > 0 ? (
          <p className="flush text-ok text-18 bold">
            {"You save " + money(result.savingCents) + " a month, " + money(12 * result.savingCents) + " a year."}
          </p>
        ) : null}
      </div>
      <p className="quiet-note calculator-note">
        Vorpin charges per team, not per person: Free covers up to 3 people, Basic up to 5, Pro 6–25, and Enterprise is by quote for 26 or more.
        Savings show only where a published plan price applies.
      </p>
    </div>
  );
}
