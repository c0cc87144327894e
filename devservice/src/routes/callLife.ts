// What happens to calls by the clock: rings that run out, and a meeting whose
// room stays empty, which ends.
import type { Clock } from "../clock.js";
import type { Db } from "../db.js";
import type { MediaRooms } from "../media/server.js";
import type { RealtimeHub } from "../realtime/hub.js";
import { endMeeting, meetingRow, RING_MS, stopRings } from "./meetings.js";

/** How long an empty room waits for someone to come back (a reload, a dropped connection). */
export const EMPTY_GRACE_MS = 5000;

export class CallLife {
  /** How long a call from a chat rings; a test control may shorten it. */
  ringMs = RING_MS;
  emptyGraceMs = EMPTY_GRACE_MS;
  private readonly ringTimers = new Set<ReturnType<typeof setTimeout>>();
  private readonly emptyTimers = new Map<string, ReturnType<typeof setTimeout>>();

  constructor(
    private readonly db: () => Db,
    private readonly hub: RealtimeHub,
    private readonly rooms: MediaRooms,
    private readonly clock: Clock,
  ) {
    rooms.on({
      joined: (room) => this.stopWaiting(room),
      left: (room) => {
        if (rooms.identities(room).length === 0) this.whenEmpty(room);
      },
    });
  }

  /** Tells the rung devices that an attempt's ring is over once it expires. */
  expireRings(meetingId: string, attemptId: string, expiresAt: number): void {
    const timer = setTimeout(() => {
      this.ringTimers.delete(timer);
      stopRings(this.db(), this.hub, meetingId, { attemptId });
    }, Math.max(0, expiresAt - this.clock.now()));
    this.ringTimers.add(timer);
  }

  private stopWaiting(room: string): void {
    const timer = this.emptyTimers.get(room);
    if (timer) clearTimeout(timer);
    this.emptyTimers.delete(room);
  }

  /**
   * An empty room ends its meeting: a call from a chat after the grace, a meeting once its booked time is
   * over too (people may come back throughout it).
   */
  private whenEmpty(room: string): void {
    this.stopWaiting(room);
    const m = meetingRow(this.db(), room);
    if (!m || !m.started_at || m.ended_at) return;
    const booked = m.called_from ? 0 : Date.parse(m.started_at) + m.duration_minutes * 60_000 - this.clock.now();
    const wait = Math.max(this.emptyGraceMs, booked);
    // Timers cannot wait longer than about 24.8 days; a meeting booked that long ends at its next empty room.
    if (wait > 2_000_000_000) return;
    const timer = setTimeout(() => {
      this.emptyTimers.delete(room);
      if (this.rooms.identities(room).length > 0) return;
      const now = meetingRow(this.db(), room);
      if (now && !now.ended_at) endMeeting(this.db(), this.hub, now);
    }, wait);
    this.emptyTimers.set(room, timer);
  }

  /** Meetings waiting for their empty room to end (their ids). */
  waiting(): string[] {
    return [...this.emptyTimers.keys()];
  }

  reset(): void {
    for (const t of this.ringTimers) clearTimeout(t);
    this.ringTimers.clear();
    for (const t of this.emptyTimers.values()) clearTimeout(t);
    this.emptyTimers.clear();
    this.ringMs = RING_MS;
    this.emptyGraceMs = EMPTY_GRACE_MS;
  }
}
