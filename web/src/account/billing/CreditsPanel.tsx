import { useEffect, useRef, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { apiPost, apiRequest, tabSession, useApiData } from "../../app/api/index.js";
import { groupDigits } from "../../app/format/index.js";
import { useRealtime } from "../../app/realtime/index.js";
import { SettingsCard } from "../../app/settings/index.js";
import { Button, useToast } from "../../app/ui/index.js";
import { errorText } from "../errorText.js";
import { desktopCheckout } from "./desktopCheckout.js";
import { formatLongDate, formatMoney, paymentCurrencyNote } from "./format.js";
import { type CreditsAnswer, runningLow, watchedBalance } from "./plans.js";
import { creditsBefore, forgetCreditsBefore, rememberCreditsBefore, watchReturn } from "./returnWatch.js";

export const NOT_CONFIRMED = "Payment is not confirmed yet. Credits appear here after Paystack confirms payment. Please check before paying again.";
const FAILED = "Something went wrong. Try again.";
const PLAN_ALLOWANCE =
  "Every plan includes monthly Vorpin AI credits: 100 shared across the owner’s Free workspaces, 500 per Basic workspace and 5,000 per Pro workspace. Bringing your own AI key is optional.";

export function CreditsPanel({ projectKey }: { projectKey: string }) {
  const toast = useToast();
  const location = useLocation();
  const navigate = useNavigate();
  const path = "/projects/" + encodeURIComponent(projectKey) + "/credits";
  const data = useApiData(() => apiRequest<CreditsAnswer>(path), [projectKey]);
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const latest = useRef(data);
  latest.current = data;
  useRealtime((frame) => {
    if (frame.type === "agents.changed") data.reload();
  });

  const returned = new URLSearchParams(location.search).get("credits") === "done";
  useEffect(() => {
    if (!returned) return;
    const uid = tabSession().uid();
    const before = creditsBefore(uid, projectKey);
    const dropKey = () => {
      const query = new URLSearchParams(window.location.search);
      query.delete("credits");
      // The plan tab stays open once the return key is gone.
      if (!query.has("tab")) query.set("tab", "plan");
      const search = query.toString();
      navigate({ pathname: window.location.pathname, search: search ? "?" + search : "" }, { replace: true });
    };
    let gained = 0;
    return watchReturn({
      check: async () => {
        const now = await apiRequest<CreditsAnswer>(path);
        latest.current.reload();
        if (before === null) return false;
        gained = watchedBalance(now) - before;
        return gained > 0;
      },
      onConfirmed: () => {
        forgetCreditsBefore(uid, projectKey);
        toast(groupDigits(gained) + " credits added. Thank you.");
        dropKey();
      },
      onGaveUp: () => {
        toast(NOT_CONFIRMED);
        dropKey();
      },
    });
  }, [returned, projectKey]);

  const c = data.data;
  if (!c) return data.error ? <p className="form-error">{errorText(data.error, FAILED)}</p> : null;

  const buy = async () => {
    setBusy(true);
    const uid = tabSession().uid();
    try {
      rememberCreditsBefore(uid, projectKey, watchedBalance(c));
      const { url } = await apiPost<{ url: string }>(path + "/topup");
      if (tabSession().uid() !== uid) return;
      const result = await desktopCheckout(url, projectKey, "credits", () => setOpen(true));
      if (result === "account-changed") return;
      data.reload();
      if (result === "returned") {
        const query = new URLSearchParams(window.location.search);
        query.set("credits", "done");
        navigate({ pathname: window.location.pathname, search: "?" + query.toString() }, { replace: true });
      }
    } catch (failure) {
      toast(errorText(failure, FAILED));
    } finally {
      setOpen(false);
      setBusy(false);
    }
  };

  const paid = c.credits;
  const low = runningLow(c);
  const m = c.making;
  return (
    <SettingsCard title={paid ? "Team credits" : "Credits"}>
      {paid ? (
        <>
          <p className="credits-total flush">
            <strong>{groupDigits(paid.monthly_left + paid.topup_left) + " to use"}</strong>
            {low ? <span className="quiet-note">, running low</span> : null}
          </p>
          <p className="quiet-note">
            {groupDigits(paid.monthly_left) + " of this month's " + groupDigits(paid.monthly_total) + " and " + groupDigits(paid.topup_left) +
              " bought. This month's credits are used first and are shared across all Spaces."}
          </p>
          <MonthBar left={paid.monthly_left} total={paid.monthly_total} />
          <p className="quiet-note">{"Refills on " + formatLongDate(paid.resets_on) + ". " + groupDigits(paid.used_this_month) + " used so far this month."}</p>
          <p className="quiet-note">{groupDigits(paid.topup_left) + " bought, kept for when this month's run out."}</p>
        </>
      ) : c.free ? (
        <p className="quiet-note">
          {groupDigits(c.free.left) + " of " + groupDigits(c.free.monthly_total) + " free credits left" + (low ? ", running low" : "") + ". " +
            (c.free.owner_name ? c.free.owner_name + "'s" : "The owner's") + " Free allowance is shared across their Free workspaces and resets on " +
            formatLongDate(c.free.resets_on) + "."}
        </p>
      ) : (
        <p className="quiet-note">{PLAN_ALLOWANCE}</p>
      )}
      <h3 className="settings-subtitle text-16">Making things</h3>
      <p className="quiet-note">
        {Math.min(m.used, m.included) + " of " + m.included + " included this month. After that a run or a model costs " + m.run_credits +
          " credits and a picture " + m.picture_credits + ". Resets on " + formatLongDate(m.resets_on) + "."}
      </p>
      {c.is_owner && c.topup.can_buy ? (
        <>
          <div className="form-actions is-start">
            <Button onClick={() => void buy()} loading={busy && !open} disabled={open}>
              {open ? "Secure checkout is open" : "Buy " + groupDigits(c.topup.credits) + " credits for " + formatMoney(c.topup.price_cents)}
            </Button>
          </div>
          <p className="quiet-note">Available on every plan. One payment for this workspace, shared across all its Spaces. Not a subscription.</p>
          {c.topup.charged_in ? <p className="quiet-note">{paymentCurrencyNote(c.topup.charged_in)}</p> : null}
        </>
      ) : (
        <p className="quiet-note">{c.is_owner ? "Buying credits isn't switched on yet." : "Only the workspace owner can buy more."}</p>
      )}
    </SettingsCard>
  );
}

function MonthBar({ left, total }: { left: number; total: number }) {
  const percent = total > 0 ? Math.max(0, Math.min(100, Math.round((left / total) * 100))) : 0;
  return (
    <span className="progress clip bg-subtle rounded-pill" role="img" aria-label={percent + " percent of this month's credits left"}>
      <span style={{ width: percent + "%" }} />
    </span>
  );
}
