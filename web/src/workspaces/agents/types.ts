// The agents of a workspace as the service lists them.

export interface Agent {
  id: string;
  user_id: string;
  name: string;
  face: number;
  paused: boolean;
  pause_reason: string | null;
  rereading: boolean;
  /** "vorpin" for the service's AI; otherwise it runs on a key. */
  run_mode: string;
  provider: string | null;
  key_id: string | null;
  added_by: string | null;
  added_by_name: string | null;
  private_message_limit?: number | null;
  spend_cap_cents: number | null;
}

export interface AgentEntry {
  agent: Agent;
  key_last4: string | null;
  credits_used_month: number;
  model_is_default: boolean;
  model_name: string | null;
}

export interface FreeAllowance {
  model_name: string | null;
  owner_name: string | null;
  left: number;
  monthly_total: number;
  /** Year-month-day, UTC. */
  resets_on: string;
}

export interface VorpinAgents {
  switched_on: boolean;
  pro: boolean;
  paid?: boolean;
  free?: FreeAllowance | null;
  credits: { total_left: number; monthly_total: number } | null;
}

export interface WorkspaceAgents {
  agents: AgentEntry[];
  plan?: string;
  vorpin_agents?: VorpinAgents;
}

export const noVorpinAgents: VorpinAgents = { switched_on: false, pro: false, credits: null };

export interface AgentActivityEntry {
  id: string;
  created_at: string;
  area: "tasks" | "board" | "files" | "chat" | "time";
  summary: string;
  reason: string | null;
  undone_at: string | null;
  undone_by_name: string | null;
}

/** The wizard as step 2 of setting up a new workspace. */
export interface WizardSetup {
  step: number;
  of: number;
  onDone(): void;
  onSkip(): void;
}

/** Who the agent is, from the wizard's first step. */
export interface AgentDraft {
  name: string;
  face: number;
  limit: number;
}
