import { Link, useNavigate } from "react-router";
import { apiRequest, useApiData } from "../../app/api/index.js";
import { formatMoney } from "../../app/format/index.js";
import { Button, Dialog } from "../../app/ui/index.js";
import { PLAN_PEOPLE, planForPeople, planLabel, rememberPendingInvite } from "./rules.js";

interface PlansAnswer {
  plans: { key: string; price_cents: number }[];
  currency?: string;
}

const FALLBACK_PRICE: Record<string, number> = { free: 0, basic: 1000, pro: 3500 };

export interface UpgradeDialogProps {
  plan: string;
  teamCount: number;
  /** The limit the team is at. */
  limit: number;
  /** The address being invited, if any. */
  address: string;
  workspaceShortId: string;
  onClose(): void;
}

export function upgradeHeading(plan: string, teamCount: number, limit: number, address: string): string {
  if (plan === "free") return (address || "This person") + " would make " + (teamCount + 1);
  return limit + " is the limit on " + planLabel(plan);
}

/** Offered when an invitation would go over the team's limit: the plan that covers one more. */
export function UpgradeDialog({ plan, teamCount, limit, address, workspaceShortId, onClose }: UpgradeDialogProps) {
  const navigate = useNavigate();
  const plans = useApiData(() => apiRequest<PlansAnswer>("/plans"), []);
  const next = planForPeople(teamCount);

  if (next === null) {
    return (
      <Dialog
        title="A plan for your growing team"
        onClose={onClose}
        actions={
          <>
            <Button variant="secondary" onClick={onClose}>
              Not now
            </Button>
            <Link className="button button-primary button-md" to="/contact">
              Request an Enterprise quote
            </Link>
          </>
        }
      >
        <p>Pro covers up to 25 people. Enterprise covers 26 or more, with team limits and credits agreed for your needs.</p>
      </Dialog>
    );
  }

  const price = plans.data?.plans.find((p) => p.key === next)?.price_cents ?? FALLBACK_PRICE[next] ?? 0;
  const upgrade = () => {
    if (address) rememberPendingInvite(address);
    navigate(`/p/${workspaceShortId}/upgrade?plan=${next}`);
  };
  return (
    <Dialog
      title={upgradeHeading(plan, teamCount, limit, address)}
      onClose={onClose}
      actions={
        <>
          <Button variant="secondary" onClick={onClose}>
            Not now
          </Button>
          <Link className="button button-secondary button-md" to="/pricing">
            Compare plans
          </Link>
          <Button onClick={upgrade}>{"Upgrade to " + planLabel(next) + (address ? " and invite " + address : "")}</Button>
        </>
      }
    >
      <p>{plan === "free" ? "Free covers teams of up to " + limit + ". Basic covers up to 5 for one price." : "Pro covers up to 25 people for one price."}</p>
      <div className="plan-card">
        <strong>{planLabel(next)}</strong>
        <span>{"Up to " + PLAN_PEOPLE[next] + " people"}</span>
        <span>
          <strong>{formatMoney(price, plans.data?.currency ?? "USD") + " a month"}</strong> for the whole team
        </span>
      </div>
      <p className="quiet-note">{"Not now keeps things as they are. Nothing changes for the " + teamCount + " of you."}</p>
    </Dialog>
  );
}
