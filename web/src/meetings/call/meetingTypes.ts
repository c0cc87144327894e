// The service's meeting records as the call uses them.

/** The media room's credentials for one device. */
export interface JoinGrant {
  url: string;
  token: string;
  can_speak: boolean;
  conversation_id: string | null;
  identity: string;
}

export interface MeetingInfo {
  id: string;
  title: string;
  voice: boolean;
  called_from?: string | null;
  transcript?: boolean;
  scheduled_for?: string | null;
  started_at?: string | null;
  ended_at?: string | null;
  agenda?: string | null;
}

/** A person being rung. */
export interface RungPerson {
  id: string;
  name: string;
  avatar_url: string | null;
}

export interface Dialing {
  people: RungPerson[];
  /** ms, when ringing began */
  at: number;
  /** The chat's name. */
  chat: string;
  direct: boolean;
  attemptId: string | null;
}
