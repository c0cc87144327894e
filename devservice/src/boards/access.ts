import { canSeeSpace, canWork, liveWorkspace, standing, type SpaceRow } from "../access.js";
import type { Db } from "../db.js";

export interface BoardRow {
  id: string; workspace_id: string; space_id: string | null; name: string; created_by: string | null;
  created_at: string; updated_at: string;
}

export interface BoardRights {
  board: BoardRow;
  canWrite: boolean;
}

/** What one person may do with one board; null when they may not see it at all. */
export function boardRights(db: Db, personId: string, boardId: string): BoardRights | null {
  const board = db.prepare("SELECT * FROM boards WHERE id = ?").get(boardId) as BoardRow | undefined;
  if (!board) return null;
  // A deleted workspace's boards are gone for everyone until it is restored.
  const workspace = liveWorkspace(db, board.workspace_id);
  if (!workspace) return null;
  const s = standing(db, personId, workspace);
  let may: boolean;
  if (board.space_id === null) {
    if (s.role === null) return null;
    may = canWork(s.role);
  } else {
    const space = db.prepare("SELECT * FROM spaces WHERE id = ?").get(board.space_id) as SpaceRow;
    if (!canSeeSpace(s, space)) return null;
    const grant = s.grants.get(space.id);
    may = grant ? grant !== "viewer" : canWork(s.role);
  }
  return { board, canWrite: may && !workspace.read_only };
}

/** Who a presence state belongs to, as the service knows them. */
export function presenceUser(db: Db, personId: string): { id: string; name: string; agent?: true; face?: number } {
  const person = db.prepare("SELECT name FROM people WHERE id = ?").get(personId) as { name: string } | undefined;
  const agent = db.prepare("SELECT face FROM chat_agents WHERE person_id = ?").get(personId) as { face: number } | undefined;
  const user: { id: string; name: string; agent?: true; face?: number } = { id: personId, name: person?.name ?? "" };
  if (agent) {
    user.agent = true;
    user.face = Math.max(0, Math.min(3, agent.face));
  }
  return user;
}
