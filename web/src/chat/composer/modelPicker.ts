// What the agent chips and the model picker write: the chip's state, each model's status and
// price per step, the order and groups of the list, the re-read's time and the team's credits.
import { formatCredits, groupDigits } from "../../app/format/credits.js";

export interface AgentModel {
  id: string;
  provider: string;
  provider_name: string;
  name: string;
  premium: boolean;
  /** Credits a step on the workspace's credits; null when the price is not listed. */
  credits_per_step: number | null;
  /** Rank by use over the last 30 days; null when unranked. */
  popularity_rank: number | null;
}

export interface ModelChoices {
  models: AgentModel[];
  current: string | null;
}

export interface ModelPreview {
  reread: boolean;
  reread_seconds: number;
  cost_credits: number;
  credits_left_after: number | null;
}

export interface ChipAgent {
  paused: boolean;
  rereading: boolean;
}

export const DEFAULT_CHOICE = "Vorpin's Choice";

/** The chip's model state. */
export function chipState(agent: ChipAgent, modelIsDefault: boolean, modelName: string | null): string {
  if (agent.rereading) return "Reading the workspace…";
  if (agent.paused) return "Paused";
  if (modelIsDefault) return DEFAULT_CHOICE;
  return modelName || "No model";
}

export function modelStatus(model: AgentModel, onCredits: boolean): string {
  if (model.premium) return "Ready · most capable";
  return onCredits ? "Ready" : "Ready on your key";
}

const oneDecimal = (n: number) => (Math.round(n * 10) / 10).toString();
const credits = new Intl.NumberFormat("en-US", { maximumFractionDigits: 2 });

/** A step's cost: credits on the workspace's credits, cents (a tenth of the credits) on a person's own key. */
export function stepPrice(creditsPerStep: number | null, onCredits: boolean): string {
  if (creditsPerStep === null) return "Price not listed";
  if (onCredits) {
    return credits.format(creditsPerStep) + (creditsPerStep <= 1.05 ? " credit" : " credits") + " a step";
  }
  const cents = creditsPerStep / 10;
  const text = cents < 0.1 ? "0.1" : cents < 1 ? oneDecimal(cents) : Math.round(cents).toString();
  return text + "¢ a step";
}

export interface ModelGroup {
  title: string;
  /** "Last 30 days" under the popular ones. */
  note?: string;
  models: AgentModel[];
}

/** Ranked first by rank, then provider and name; ranked models under "Most popular", the rest under their provider. */
export function groupModels(models: readonly AgentModel[], query: string): ModelGroup[] {
  const q = query.trim().toLowerCase();
  const shown = models
    .filter((m) => !q || m.name.toLowerCase().includes(q) || m.provider_name.toLowerCase().includes(q))
    .sort((a, b) =>
      (a.popularity_rank ?? Infinity) - (b.popularity_rank ?? Infinity) ||
      a.provider_name.localeCompare(b.provider_name) || a.name.localeCompare(b.name));
  const groups: ModelGroup[] = [];
  for (const m of shown) {
    const title = m.popularity_rank !== null ? "Most popular" : m.provider_name;
    const last = groups[groups.length - 1];
    if (last?.title === title) last.models.push(m);
    else groups.push({ title, ...(m.popularity_rank !== null ? { note: "Last 30 days" } : {}), models: [m] });
  }
  return groups;
}

/** How long a re-read takes, in words. */
export function rereadTime(seconds: number): string {
  return seconds < 90 ? "about a minute" : `about ${Math.round(seconds / 60)} minutes`;
}

export interface TeamCredits {
  monthly_left: number;
  monthly_total: number;
  topup_left: number;
}

export function teamCreditsLine(c: TeamCredits): string {
  return "Team credits: " + groupDigits(c.monthly_left) + " of " + groupDigits(c.monthly_total) + " left this month" +
    (c.topup_left > 0 ? ", plus " + groupDigits(c.topup_left) + " bought" : "");
}

export function rereadSentence(name: string, p: ModelPreview): string {
  return `${name} needs to re-read the workspace, which takes ${rereadTime(p.reread_seconds)} and costs ${formatCredits(p.cost_credits)} once.` +
    (p.credits_left_after !== null ? ` ${formatCredits(Math.max(0, p.credits_left_after))} will be left afterwards.` : "");
}

export const keyChoiceLabel = (providerName: string, last4: string) => providerName + " ending " + last4;
