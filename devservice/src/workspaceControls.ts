import { personId, type ControlHandler } from "./control.js";
import type { Db } from "./db.js";
import { badRequest } from "./errors.js";
import { isoOrNull, setAvailability, STATUSES, type Status } from "./routes/availability.js";

const input = (body: unknown) => (body && typeof body === "object" && !Array.isArray(body) ? body : {}) as Record<string, unknown>;

/** Controls for what people set or send about a workspace: availability and reports. */
export function workspaceControls(db: () => Db): Record<string, ControlHandler> {
  return {
    "PUT /availability": (body) => {
      const b = input(body);
      const status = b.status as Status;
      if (!STATUSES.includes(status)) throw badRequest(`status is one of ${STATUSES.join(", ")}.`);
      return {
        availability: setAvailability(db(), personId(db(), b.person), {
          status, ends_at: isoOrNull(b, "ends_at"), in_call_until: isoOrNull(b, "in_call_until"), auto: b.auto === true,
        }),
      };
    },
    "GET /reports": () => ({
      reports: db().prepare(`SELECT id, reporter_id, workspace_id, target_type, target_id, reason, note, created_at
          FROM reports ORDER BY created_at, rowid`).all(),
    }),
  };
}
