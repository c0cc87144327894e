// Who may do what with one meeting, and what its invitations send.
import {
  canManage, canSeeSpace, canWork, effectiveRole, hasMainAccess, liveWorkspace, standing, type SpaceRow, type Standing, type WorkspaceRow,
} from "../access.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, forbidden, notFound } from "../errors.js";
import { maySee, meetingRow, type MeetingRow } from "../routes/meetings.js";

export interface MeetingAccess {
  meeting: MeetingRow;
  workspace: WorkspaceRow;
  s: Standing;
}

export const NO_MEETING = "We couldn't find that meeting.";

export function meetingFor(db: Db, personId: string, meetingId: string): MeetingAccess {
  const meeting = meetingRow(db, meetingId);
  const workspace = meeting && liveWorkspace(db, meeting.workspace_id);
  if (!meeting || !workspace) throw notFound(NO_MEETING);
  const s = standing(db, personId, workspace);
  if (!maySee(db, s, meeting)) throw notFound(NO_MEETING);
  return { meeting, workspace, s };
}

/** People who work in the workspace may speak, invite and edit; viewers watch. */
export const mayWork = (a: MeetingAccess) => canWork(effectiveRole(a.s)) && !a.workspace.read_only;
/** Whoever set it up and the workspace's managers run it: reschedule, end, mute. */
export const mayManage = (a: MeetingAccess, personId: string) => a.meeting.created_by === personId || canManage(effectiveRole(a.s));

export function requireWork(a: MeetingAccess): void {
  if (!mayWork(a)) throw forbidden(a.workspace.read_only ? "This workspace is read-only." : "Viewers can watch and listen, but not change meetings.");
}

export function requireNotEnded(m: MeetingRow): void {
  if (m.ended_at) throw new ApiFailure(409, "ended", "This meeting has ended.");
}

/** People and guests asked to one meeting at most. */
export const MAX_ASKED = 30;
export const TOO_MANY_ASKED = "Choose up to 30 people and guests.";

const EMAIL = /^[^\s@<>()",;:\\[\]]+@[^\s@<>()",;:\\[\]]+\.[^\s@<>()",;:\\[\].]+$/;

export function guestEmails(value: unknown): string[] {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value) || value.length > MAX_ASKED) throw badRequest("guest_emails lists up to 30 addresses.");
  const out = new Set<string>();
  for (const v of value) {
    const e = typeof v === "string" ? v.trim().toLowerCase() : "";
    if (e.length > 254 || !EMAIL.test(e)) throw badRequest(`${typeof v === "string" ? v.slice(0, 60) : "A guest"} doesn't look like an email address.`);
    out.add(e);
  }
  return [...out];
}

/** Workspace people who may see a meeting in that place; anyone else is refused by name of the field. */
export function invitablePeople(db: Db, workspace: WorkspaceRow, spaceId: string | null, value: unknown, field = "invite_user_ids"): string[] {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value) || value.length > MAX_ASKED || !value.every((v) => typeof v === "string")) {
    throw badRequest(`${field} lists up to 30 people.`);
  }
  const ids = [...new Set(value as string[])];
  const space = spaceId ? (db.prepare("SELECT * FROM spaces WHERE id = ?").get(spaceId) as SpaceRow | undefined) : null;
  for (const id of ids) {
    const s = standing(db, id, workspace);
    const agent = db.prepare("SELECT 1 FROM chat_agents WHERE person_id = ?").get(id);
    const sees = space === null ? hasMainAccess(s) : space !== undefined && canSeeSpace(s, space);
    if (agent || !sees) throw badRequest("Someone you picked can't join meetings there. Pick people of this workspace.");
  }
  return ids;
}
