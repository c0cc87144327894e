// The wizard's sentences that depend on the workspace's plan and allowance.
import { formatCredits, formatUtcDayMonth, groupDigits } from "../../app/format/index.js";
import type { VorpinAgents } from "./types.js";

/** Paid is preferred over pro when the service says. */
export const isPaid = (v: VorpinAgents) => v.paid ?? v.pro;

/** The service's AI can run an agent: switched on, and paid for or within a free allowance. */
export function vorpinAvailable(v: VorpinAgents): boolean {
  return v.switched_on && (isPaid(v) || !!v.free);
}

export function vorpinTag(v: VorpinAgents): string {
  return !isPaid(v) && v.free ? "Free allowance" : "Workspace credits";
}

export function vorpinText(v: VorpinAgents): string {
  let text: string;
  if (v.free && !isPaid(v)) {
    const f = v.free;
    text =
      "No key needed. It runs on Vorpin's Choice" + (f.model_name ? " (" + f.model_name + ")" : "") + " from " +
      (f.owner_name ? f.owner_name + "'s" : "the owner's") + " free allowance: " + formatCredits(f.left) + " left of " +
      groupDigits(f.monthly_total) + " this month, shared by all their Free workspaces. It starts again on " +
      formatUtcDayMonth(f.resets_on) + " (UTC). Once the allowance runs out, this workspace’s bought credits can be used. No top-up is bought automatically.";
  } else {
    text = "No key needed. Pick any model and it uses your team's shared credits.";
    if (isPaid(v) && v.credits) text += " " + formatCredits(v.credits.total_left) + " left, " + formatCredits(v.credits.monthly_total) + " a month.";
  }
  return v.switched_on ? text : text + " Not switched on yet.";
}

export function keyModeText(name: string, setup: boolean): string {
  const runs = name ? name + " runs" : "It runs";
  return (
    "Plug in a key from the AI provider you already pay. " + runs + " on your account and they bill you as usual." +
    (setup ? " Don't have one to hand? Skip this for now and add it later from Team." : "")
  );
}
