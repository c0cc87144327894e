import { ConnectionSettings } from "./ConnectionSettings.js";

/** The person's calendar rows, as the workspace connectors show them too. */
export function CalendarConnections() {
  return <ConnectionSettings area="calendar" />;
}
