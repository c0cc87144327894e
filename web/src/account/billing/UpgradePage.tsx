import { useState } from "react";
import { Link, useNavigate, useParams, useSearchParams } from "react-router";
import { apiPost, apiRequest, tabSession, useApiData } from "../../app/api/index.js";
import { groupDigits } from "../../app/format/index.js";
import { useProjectList } from "../../app/workspaces/index.js";
import { Button, Spinner } from "../../app/ui/index.js";
import { errorText } from "../errorText.js";
import { rememberConversion } from "./conversion.js";
import { desktopCheckout } from "./desktopCheckout.js";
import { formatLongDate, formatMoney, paymentCurrencyNote } from "./format.js";
import {
  type BillingState, type ChangeQuote, isChange, peopleCovered, type PlanKey, planCredits, planLabels, planPrice, type PlansAnswer, topupOffer,
} from "./plans.js";
import { rememberPlanBefore } from "./returnWatch.js";
import "./billing.css";

const FAILED = "Something went wrong. Try again.";

export function upgradeHeading(name: string, current: PlanKey, wanted: PlanKey, change: boolean): string {
  if (current === wanted) return name + " is on " + planLabels[wanted];
  return (change ? "Move" : "Upgrade") + " " + name + " to " + planLabels[wanted];
}

/** "/p/:ref/upgrade?plan=basic|pro". */
export function UpgradePage() {
  const { ref = "" } = useParams();
  const [query, setQuery] = useSearchParams();
  const navigate = useNavigate();
  const { projects } = useProjectList();
  const shortId = ref.slice(0, 8);
  const workspace = projects.find((p) => p.short_id === shortId);
  const wanted: PlanKey = query.get("plan") === "pro" ? "pro" : "basic";
  const base = "/projects/" + encodeURIComponent(shortId);
  const plans = useApiData(() => apiRequest<PlansAnswer>("/plans"), []);
  const billing = useApiData(() => apiRequest<BillingState>(base + "/billing"), [shortId]);
  const b = billing.data;
  const change = !!b && isChange(wanted, b.subscription);
  const quote = useApiData(() => (change ? apiRequest<ChangeQuote>(base + "/billing/change") : Promise.resolve(null)), [shortId, change]);
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  if (!plans.data || !b) {
    return (
      <div className="page-column upgrade-page gap-3">
        {billing.error ? <p className="form-error">{errorText(billing.error, FAILED)}</p> : <Spinner label="Loading" />}
      </div>
    );
  }
  const name = workspace?.name ?? "This workspace";
  if (b.enterprise) {
    return (
      <div className="page-column upgrade-page gap-3">
        <h1 className="screen-title">Your Enterprise agreement</h1>
        <p>Your team size and credits are customised for your workspace.</p>
        <Link to="/contact">Contact Vorpin to change your agreement</Link>
      </div>
    );
  }
  const onIt = b.plan === wanted && !!b.subscription && !b.subscription.cancel_at_period_end;
  const price = planPrice(plans.data, wanted);
  const credits = planCredits(plans.data, wanted);
  const topup = topupOffer(plans.data);
  const billedIn = plans.data.billed?.currency;
  const q = quote.data;

  const pay = async () => {
    setBusy(true);
    setError(null);
    const uid = tabSession().uid();
    try {
      const answer = change
        ? await apiPost<{ url: string }>(base + "/billing/change")
        : await apiPost<{ url: string; subscription_id?: string }>(base + "/billing/checkout", { plan: wanted });
      if (tabSession().uid() !== uid) return;
      if ("subscription_id" in answer && typeof answer.subscription_id === "string") rememberConversion(uid, shortId, answer.subscription_id);
      rememberPlanBefore(uid, shortId, b.plan, change ? "change" : "subscribe");
      const result = await desktopCheckout(answer.url, shortId, "billing", () => setOpen(true));
      if (result === "returned") navigate("/p/" + shortId + "/settings?billing=done");
      else if (result === "closed") billing.reload();
    } catch (failure) {
      setError(errorText(failure, FAILED));
    } finally {
      setOpen(false);
      setBusy(false);
    }
  };

  let button = "Pay " + formatMoney(price) + " and upgrade";
  if (open) button = "Secure checkout is open";
  else if (onIt) button = "Already on " + planLabels[wanted];
  else if (change) button = "Pay " + (q ? formatMoney(q.now_usd_cents) : "…") + " and move to Pro";

  const nextPayment = onIt
    ? [b.subscription?.cancel_at_period_end ? "Ends" : "Next payment", formatLongDate(b.subscription?.current_period_end)]
    : ["Next payment", formatLongDate(Date.now() + 30 * 86_400_000)];

  return (
    <div className="page-column upgrade-page gap-3">
      <h1 className="screen-title">{upgradeHeading(name, b.plan, wanted, change)}</h1>
      {!b.is_owner ? (
        <p>Only the workspace owner can change the plan. Ask them to upgrade.</p>
      ) : !b.payments_enabled ? (
        <p>Payments aren't switched on yet. Check back soon.</p>
      ) : (
        <>
          <div className="flex wrap gap-2" role="group" aria-label="Plan">
            {(["basic", "pro"] as const).map((p) => (
              <button key={p} type="button" className="choice-button" aria-pressed={p === wanted} onClick={() => setQuery({ plan: p }, { replace: true })}>
                {planLabels[p]}
              </button>
            ))}
          </div>
          <dl className="card upgrade-rows grid flush pad-4">
            <dt className="quiet">{planLabels[wanted] + ", for the whole team"}</dt>
            <dd className="flush medium">{formatMoney(price) + " a month"}</dd>
            <dt className="quiet">People covered</dt>
            <dd className="flush medium">{"Up to " + peopleCovered[wanted]}</dd>
            <dt className="quiet">Agents on your own key</dt>
            <dd className="flush medium">Included</dd>
            <dt className="quiet">Monthly Vorpin credits</dt>
            <dd className="flush medium">{groupDigits(credits) + " per workspace, shared across all Spaces"}</dd>
            <dt className="quiet">Credit top-ups</dt>
            <dd className="flush medium">{groupDigits(topup.credits) + " for " + formatMoney(topup.price_cents) + ", on every plan"}</dd>
            {change ? (
              <>
                <dt className="quiet">To pay now, for the rest of this month</dt>
                <dd className="flush medium">{q ? formatMoney(q.now_usd_cents) : quote.error ? errorText(quote.error, FAILED) : <Spinner label="Working out the price" />}</dd>
                <dt className="quiet">{"Then from " + (q ? formatLongDate(q.from) : "…")}</dt>
                <dd className="flush medium">{q ? formatMoney(q.monthly_usd_cents) + " a month" : ""}</dd>
              </>
            ) : (
              <>
                <dt className="quiet">{nextPayment[0]}</dt>
                <dd className="flush medium">{nextPayment[1]}</dd>
              </>
            )}
          </dl>
          <p className="quiet-note">Top-ups are optional, belong to this workspace and never expire. Monthly credits reset each month and do not roll over.</p>
          {b.plan === "pro" && wanted === "basic" ? (
            <p className="quiet-note">
              To move down to Basic, cancel Pro in Workspace settings. Pro runs to the end of the month you have paid for, then choose Basic here.
            </p>
          ) : null}
          {change ? (
            <p className="quiet-note">
              Pro starts as soon as this is paid. You pay only the difference between Basic and Pro for the days left in the month you have paid for, and Pro
              renews on the same day Basic would have. Basic stops by itself.
            </p>
          ) : null}
          <p className="quiet-note">Your card goes straight to our payment partner, Paystack. Vorpin never sees or stores the number.</p>
          {billedIn && billedIn !== "USD" ? <p className="quiet-note">{paymentCurrencyNote(billedIn)}</p> : null}
          {error ? (
            <p className="form-error" role="alert">
              {error}
            </p>
          ) : null}
          <Button size="lg" onClick={() => void pay()} loading={busy && !open} disabled={open || onIt || (b.plan === "pro" && wanted === "basic") || (change && !q)}>
            {button}
          </Button>
          <p className="quiet-note">Cancel any time and drop back to Free. Only you, the owner, are ever charged. Prices may change with 30 days' notice.</p>
        </>
      )}
    </div>
  );
}
