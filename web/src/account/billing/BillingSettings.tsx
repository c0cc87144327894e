import { useEffect, useRef, useState } from "react";
import "./billing.css";
import { Link, useLocation, useNavigate } from "react-router";
import { apiPost, apiRequest, tabSession, useApiData } from "../../app/api/index.js";
import { useRealtime } from "../../app/realtime/index.js";
import { SettingsCard } from "../../app/settings/index.js";
import { Button, Dialog, useToast } from "../../app/ui/index.js";
import { errorText } from "../errorText.js";
import { conversionMeasurement } from "./conversion.js";
import { desktopCheckout } from "./desktopCheckout.js";
import { formatLongDate, formatMoney } from "./format.js";
import { type BillingState, planLabel } from "./plans.js";
import { forgetPlanBefore, planBefore, planConfirmed, rememberPlanBefore, watchReturn } from "./returnWatch.js";

const FAILED = "That did not work. Try again.";
export const SETTING_UP = "Thanks. We're setting up your plan. This usually takes a few seconds.";
export const PLAN_NOT_CONFIRMED = "Payment is not confirmed yet. Your plan changes here after Paystack confirms payment. Please check before paying again.";

/** The sentence under "Plan: …". */
export function stateSentence(b: BillingState): string {
  const label = planLabel(b.plan);
  const s = b.subscription;
  if (b.plan === "free") return "Free. Up to " + (b.team_limit ?? 3) + " people. " + b.people + " on the team now.";
  if (!s) return label + ".";
  if (s.status === "past_due") {
    return "We couldn't take your last payment. We'll keep trying until " + (formatLongDate(s.drop_date) || "next week") + ", then the workspace drops to Free.";
  }
  if (s.cancel_at_period_end) {
    return "Cancelled. " + label + " runs until " + (formatLongDate(s.current_period_end) || "the end of the month") + ", then the workspace drops to Free.";
  }
  return formatMoney(b.price_cents) + " a month for the whole team. Renews on " + (formatLongDate(s.current_period_end) || "the next payment date") + ".";
}

interface SpaceSummary {
  sub_projects?: { id: string; archived_at?: string | null }[];
  grace_days?: number;
}

export function cancelSpacesText(n: number, graceDays: number): string {
  return (
    "This workspace has " + n + " " + (n === 1 ? "Space" : "Spaces") + ", and Free has none. When the plan ends, " + (n === 1 ? "it is" : "they are") +
    " archived and then removed " + graceDays + " days later. Their tasks and whiteboards move back into the workspace, so nothing is lost. Move work out sooner if you want it to stay where it is."
  );
}

export interface BillingSettingsProps {
  projectKey: string;
  onChanged?(): void;
}

export function BillingSettings({ projectKey, onChanged }: BillingSettingsProps) {
  const toast = useToast();
  const location = useLocation();
  const navigate = useNavigate();
  const base = "/projects/" + encodeURIComponent(projectKey);
  const state = useApiData(() => apiRequest<BillingState>(base + "/billing"), [projectKey]);
  const spaces = useApiData(() => apiRequest<SpaceSummary>(base + "/sub-projects"), [projectKey]);
  const [open, setOpen] = useState(false);
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const [waiting, setWaiting] = useState(false);
  const latest = useRef(state);
  latest.current = state;
  const changed = useRef(onChanged);
  changed.current = onChanged;

  useEffect(() => conversionMeasurement(projectKey), [projectKey]);
  useRealtime((frame) => {
    if (frame.type === "project.changed") state.reload();
  });

  const returned = new URLSearchParams(location.search).get("billing") === "done";
  useEffect(() => {
    if (!returned) return;
    const uid = tabSession().uid();
    const before = planBefore(uid, projectKey);
    const dropKey = () => {
      const query = new URLSearchParams(window.location.search);
      query.delete("billing");
      // The plan tab stays open once the return key is gone.
      if (!query.has("tab")) query.set("tab", "plan");
      const search = query.toString();
      navigate({ pathname: window.location.pathname, search: search ? "?" + search : "" }, { replace: true });
    };
    if (before?.purpose === "manage") {
      forgetPlanBefore(uid, projectKey);
      state.reload();
      dropKey();
      return;
    }
    setWaiting(true);
    const stop = watchReturn({
      check: async () => {
        const now = await apiRequest<BillingState>(base + "/billing");
        latest.current.reload();
        changed.current?.();
        return planConfirmed(now.plan, before);
      },
      onConfirmed: () => {
        setWaiting(false);
        forgetPlanBefore(uid, projectKey);
        void apiRequest<BillingState>(base + "/billing").then((b) => toast("You're on " + planLabel(b.plan) + ". Thank you."), () => {});
        dropKey();
      },
      onGaveUp: () => {
        setWaiting(false);
        forgetPlanBefore(uid, projectKey);
        toast(PLAN_NOT_CONFIRMED);
        dropKey();
      },
    });
    return () => {
      stop();
      setWaiting(false);
    };
  }, [returned, projectKey]);

  const b = state.data;
  if (!b) return state.error ? <p className="form-error">{errorText(state.error, FAILED)}</p> : null;
  const label = planLabel(b.plan);
  const sub = b.subscription;
  const upgradePath = (plan: string) => "/p/" + projectKey + "/upgrade?plan=" + plan;

  const updateCard = async () => {
    setBusy(true);
    const uid = tabSession().uid();
    try {
      const { url } = await apiPost<{ url: string }>(base + "/billing/manage");
      if (tabSession().uid() !== uid) return;
      rememberPlanBefore(uid, projectKey, b.plan, "manage");
      const result = await desktopCheckout(url, projectKey, "billing", () => setOpen(true));
      if (result !== "account-changed") state.reload();
    } catch (failure) {
      toast(errorText(failure, FAILED));
    } finally {
      setOpen(false);
      setBusy(false);
    }
  };

  const cancel = async () => {
    setBusy(true);
    try {
      await apiPost(base + "/billing/cancel");
      toast("Plan cancelled. It runs to the end of the month you paid for.");
      setAsking(false);
      state.reload();
      changed.current?.();
    } catch (failure) {
      toast(errorText(failure, FAILED));
    } finally {
      setBusy(false);
    }
  };

  if (b.enterprise) {
    return (
      <SettingsCard title="Enterprise — custom agreement">
        <p>
          {"Up to " + b.enterprise.team_limit + " people · " + b.enterprise.monthly_credits.toLocaleString("en-US") + " monthly credits · through " +
            formatLongDate(b.enterprise.valid_until)}
        </p>
        <Link to="/contact">Contact Vorpin to change your agreement</Link>
      </SettingsCard>
    );
  }

  const activeSpaces = (spaces.data?.sub_projects ?? []).filter((s) => !s.archived_at).length;
  const live = sub && sub.status !== "canceled";
  return (
    <SettingsCard title={"Plan: " + label}>
      <p>{stateSentence(b)}</p>
      {waiting && b.plan === "free" ? <p role="status">{SETTING_UP}</p> : null}
      {b.read_only ? (
        <p className="form-error">{"This workspace is read-only: " + b.people + " people is more than this plan covers. Remove people on the Team page or upgrade."}</p>
      ) : null}
      {b.is_owner ? (
        <div className="form-actions is-start">
          {b.plan === "free" ? (
            <Link className="button button-primary button-md" to={upgradePath("basic")}>
              Upgrade
            </Link>
          ) : null}
          {sub?.cancel_at_period_end ? (
            <Link className="button button-primary button-md" to={upgradePath(sub.plan)}>
              Resubscribe
            </Link>
          ) : null}
          {b.plan === "basic" && !sub?.cancel_at_period_end ? (
            <Link className="button button-secondary button-md" to={upgradePath("pro")}>
              Move to Pro
            </Link>
          ) : null}
          {live ? (
            <Button variant="secondary" onClick={() => void updateCard()} loading={busy && !asking} disabled={open}>
              {open ? "Secure checkout is open" : "Update your card"}
            </Button>
          ) : null}
          {live && !sub.cancel_at_period_end ? (
            <Button variant="ghost" onClick={() => setAsking(true)}>
              Cancel plan
            </Button>
          ) : null}
          <Link className="button button-ghost button-md" to="/pricing">
            Compare plans
          </Link>
        </div>
      ) : null}
      {asking && sub ? (
        <Dialog alert
          title="Cancel this plan?"
          compact
          onClose={() => setAsking(false)}
          actions={
            <>
              <Button variant="secondary" onClick={() => setAsking(false)}>
                Keep it
              </Button>
              <Button onClick={() => void cancel()} loading={busy}>
                Cancel plan
              </Button>
            </>
          }
        >
          <p>
            {"Nothing more is charged. " + label + " stays until " + (formatLongDate(sub.current_period_end) || "the end of the month") +
              ". After that, if your team is bigger than Free allows, the workspace becomes read-only until you remove people."}
          </p>
          {activeSpaces > 0 ? <p>{cancelSpacesText(activeSpaces, spaces.data?.grace_days ?? 30)}</p> : null}
        </Dialog>
      ) : null}
    </SettingsCard>
  );
}
