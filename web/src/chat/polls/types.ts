// A poll as the service shows it to one reader.
export type ResultsVisibility = "always" | "after_vote" | "after_close";

export interface PollOption {
  id: string;
  text: string;
  votes: number | null;
  voters: { id: string; name: string }[] | null;
}

export interface PollState {
  id: string;
  question: string;
  multiple: boolean;
  max_choices: number | null;
  anonymous: boolean;
  results_visibility: ResultsVisibility;
  show_results_before_vote: boolean;
  allow_change: boolean;
  allow_add_options: boolean;
  expires_at: string | null;
  closed: boolean;
  can_manage: boolean;
  winner: string | null;
  results_visible: boolean;
  total_voters: number | null;
  mine: string[];
  options: PollOption[];
}

export interface PollDraft {
  question: string;
  options: string[];
  multiple: boolean;
  anonymous: boolean;
  allowChange: boolean;
  allowAddOptions: boolean;
  visibility: ResultsVisibility;
  maxChoices: string;
  expiry: string;
}
