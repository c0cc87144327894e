import type { Db } from "../db.js";

/** One frame of the realtime socket: a JSON object with a string `type`. */
export interface RealtimeFrame {
  type: string;
  [key: string]: unknown;
}

export type FrameSink = (frame: RealtimeFrame) => void;

/**
 * Who is connected, by person. Routes publish their changes here; the socket
 * server attaches one sink per authenticated connection.
 */
export class RealtimeHub {
  private readonly sinks = new Map<string, Set<FrameSink>>();

  constructor(private readonly db: () => Db) {}

  /** Registers an authenticated connection; the returned function detaches it. */
  attach(personId: string, sink: FrameSink): () => void {
    let set = this.sinks.get(personId);
    if (!set) this.sinks.set(personId, (set = new Set()));
    set.add(sink);
    return () => {
      set.delete(sink);
      if (set.size === 0 && this.sinks.get(personId) === set) this.sinks.delete(personId);
    };
  }

  connected(personId: string): boolean {
    return (this.sinks.get(personId)?.size ?? 0) > 0;
  }

  /** Sends to every open connection of these people. */
  toPeople(personIds: Iterable<string>, frame: RealtimeFrame): void {
    for (const id of new Set(personIds)) {
      for (const sink of [...(this.sinks.get(id) ?? [])]) sink(frame);
    }
  }

  /** Sends to everyone who belongs to the workspace, as a member or through a Space grant. */
  toWorkspace(workspaceId: string, frame: RealtimeFrame, except?: string): void {
    const rows = this.db()
      .prepare(`SELECT person_id FROM memberships WHERE workspace_id = ?
        UNION SELECT g.person_id FROM space_grants g JOIN spaces s ON s.id = g.space_id WHERE s.workspace_id = ?`)
      .all(workspaceId, workspaceId) as { person_id: string }[];
    this.toPeople(rows.map((r) => r.person_id).filter((id) => id !== except), frame);
  }

  /** Sends to the members of one conversation. */
  toConversation(conversationId: string, frame: RealtimeFrame, except?: string): void {
    const rows = this.db()
      .prepare("SELECT person_id FROM conversation_members WHERE conversation_id = ?")
      .all(conversationId) as { person_id: string }[];
    this.toPeople(rows.map((r) => r.person_id).filter((id) => id !== except), frame);
  }
}
