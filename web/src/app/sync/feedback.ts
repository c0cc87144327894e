// The status bar opens the feedback panel through a window event, so the panel
// can be mounted anywhere (or not yet at all).
import type { SyncDomain, SyncRetryOutcome } from "./progress.js";

export const OPEN_FEEDBACK_EVENT = "vorpin:open-feedback";

export interface SyncIncidentReport {
  id: string;
  /** ISO time the report was asked for. */
  captured_at: string;
  domains: SyncDomain[];
  retry: SyncRetryOutcome;
}

export interface OpenFeedbackDetail {
  account: string;
  /** The workspace (id or short id) and Space the report is about, when the opener knows them. */
  workspace?: string;
  spaceId?: string;
  syncIncident?: SyncIncidentReport;
}

export function requestFeedback(detail: OpenFeedbackDetail): void {
  window.dispatchEvent(new CustomEvent<OpenFeedbackDetail>(OPEN_FEEDBACK_EVENT, { detail }));
}
