import { Link } from "react-router";
import { apiRequest, useApiData } from "../../app/api/index.js";
import { formatUtcDayMonth, groupDigits } from "../../app/format/index.js";
import "../screens.css";
// The meter also stands on the settings' plan tab, away from the home.
import "./home.css";

export interface CreditsAnswer {
  credits: { monthly_left: number; monthly_total: number; topup_left: number; resets_on?: string } | null;
  free: { left: number; monthly_total: number; owner_name: string | null; resets_on: string } | null;
  making: { resets_on: string; included: number; used: number; run_credits: number; picture_credits: number; credits_left: number; topup_left: number };
}

const LOW = 0.15;
const INCLUDED: Record<string, number> = { pro: 5000, basic: 500 };

export interface CreditsText {
  title: string;
  note: string;
  /** The share of this month's credits left, when there are any. */
  bar: number | null;
  makesTitle: string;
  makesNote: string;
}

/** What the credits block says, from the credits answer and the plan. */
export function creditsText(a: CreditsAnswer, plan: string): CreditsText {
  const paid = plan !== "free";
  const m = a.making;
  const date = (d: string | undefined) => formatUtcDayMonth(d ?? m.resets_on);
  let title: string;
  let note: string;
  let bar: number | null = null;
  if (a.credits) {
    const c = a.credits;
    const low = c.monthly_left < LOW * c.monthly_total && c.topup_left === 0;
    title = groupDigits(c.monthly_left + c.topup_left) + " Vorpin AI credits left" + (low ? ", running low" : "");
    note =
      groupDigits(c.monthly_left) + " of this month's " + groupDigits(c.monthly_total) + ", which start again on " + date(c.resets_on) + " (UTC)" +
      (c.topup_left > 0 ? ", and " + groupDigits(c.topup_left) + " bought, which don't expire" : "") +
      ". Shared across all Spaces in this workspace. Top-ups are available on every plan. Bringing your own AI key is optional and does not use these credits.";
    bar = c.monthly_total > 0 ? c.monthly_left / c.monthly_total : 0;
  } else if (a.free) {
    const f = a.free;
    const low = f.left < LOW * f.monthly_total;
    title = groupDigits(f.left) + " of " + groupDigits(f.monthly_total) + " free AI credits left" + (low ? ", running low" : "");
    note =
      (f.owner_name ? f.owner_name + "'s" : "The owner's") + " free allowance for Vorpin agents, shared by all their Free workspaces. It starts again on " +
      date(f.resets_on) + " (UTC)." + (m.topup_left > 0 ? " This workspace also has " + groupDigits(m.topup_left) + " bought credits, shared across its Spaces." : "") +
      " Top-ups are available on every plan; nothing is bought automatically.";
  } else {
    title = groupDigits(INCLUDED[plan] ?? 100) + " monthly Vorpin AI credits included";
    note =
      (plan === "free"
        ? "The owner’s 100-credit allowance is shared across their Free workspaces and all their Spaces."
        : "Your monthly allowance is shared across all Spaces in this workspace.") +
      " Top-ups are available on every plan." + (m.topup_left > 0 ? " This workspace has " + groupDigits(m.topup_left) + " bought credits." : "") +
      " Bringing your own AI key is optional; your provider bills you separately when you use it.";
  }
  const left = Math.max(0, m.included - m.used);
  const makesTitle = Math.min(m.used, m.included) + " of " + m.included + " included makes used this month";
  const makesNote =
    "A make is a code run or a 3D model" + (paid ? ", or a picture made on Vorpin's keys" : "") + ". " + (left > 0 ? left + " left" : "None left") +
    " this month; they start again on " + date(m.resets_on) + " (UTC). After that each code run costs " + m.run_credits + " credits" +
    (paid ? " and each picture " + m.picture_credits : "") +
    (m.credits_left ? "" : a.free ? ", paid from bought credits or the paid plan’s monthly credits, not the free AI allowance" : ", so more need credits") + "." +
    (plan === "free" ? " On Free, pictures use your own OpenAI or Google key." : "");
  return { title, note, bar, makesTitle, makesNote };
}

export interface CreditsMeterProps {
  projectKey: string;
  plan: string;
  /** Managers get the whole block as a link to where the credits went. */
  settingsPath: string | null;
}

/** Credits and makes of the workspace; nothing until the answer arrives. */
export function CreditsMeter({ projectKey, plan, settingsPath }: CreditsMeterProps) {
  const { data } = useApiData(() => apiRequest<CreditsAnswer>(`/projects/${encodeURIComponent(projectKey)}/credits`), [projectKey]);
  if (!data?.making) return null;
  const t = creditsText(data, plan);
  const body = (
    <>
      <strong className="text-16">{t.title}</strong>
      <span className="quiet-note">{t.note}</span>
      {t.bar !== null ? (
        <span className="progress clip bg-subtle rounded-pill">
          <span style={{ width: Math.round(t.bar * 100) + "%" }} />
        </span>
      ) : null}
      <strong className="text-16">{t.makesTitle}</strong>
      <span className="quiet-note">{t.makesNote}</span>
    </>
  );
  return settingsPath ? (
    <Link className="panel home-card min-w-0 color-inherit credits-meter is-link" to={settingsPath}>
      {body}
      <span className="text-vor text-14 medium">See where they went and the options →</span>
    </Link>
  ) : (
    <section className="panel home-card min-w-0 color-inherit credits-meter" aria-label="Credits and makes">
      {body}
    </section>
  );
}
