// The service's meetings as the meetings list and the meeting page read them.

export interface NoteAction {
  title: string;
  owner: string | null;
  due: string | null;
}

export interface Meeting {
  id: string;
  title: string;
  voice: boolean;
  scheduled_for: string | null;
  started_at: string | null;
  ended_at: string | null;
  created_at: string;
  creator_name: string | null;
  attendees: number;
  sub_project_id: string | null;
  duration_minutes?: number;
  conversation_id?: string | null;
  called_from?: string | null;
  transcript?: boolean;
  agenda?: string;
  notes?: string | null;
  notes_state?: "writing" | "failed" | "skipped" | null;
  notes_problem?: string | null;
  note_agent_name?: string | null;
  actions?: NoteAction[];
  actions_done?: boolean;
}

export interface Face {
  id: string;
  name: string;
  avatar_url: string | null;
}

export interface MeetingsList {
  coming: Meeting[];
  past: Meeting[];
  live_meeting_ids: string[];
  on: boolean;
  can_start: boolean;
  limit: number;
  recording_available: boolean;
  people: Record<string, Face[]>;
}

/** Someone of the workspace who can be invited. */
export interface TeamPerson {
  user_id: string;
  name: string;
  avatar_url?: string | null;
  kind?: string;
}

export interface MeetingGuest {
  id: string;
  email: string | null;
  open: boolean;
  joined?: boolean;
}
