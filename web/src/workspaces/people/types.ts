import type { Role } from "../roles.js";

export interface Member {
  user_id: string;
  name: string;
  avatar_url: string | null;
  kind: "person" | "agent";
  role: Role;
}

export interface Invite {
  id: string;
  /** Empty for links. */
  email: string;
  multi: boolean;
  uses: number;
  expires_at: string;
}

export interface PeopleList {
  members: Member[];
  invites: Invite[];
  requests: { id: string; name: string; avatar_url: string | null }[];
  /** Members and pending invitations. */
  team_count: number;
  team_limit: number | null;
}
