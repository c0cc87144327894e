// What the features add to the foundation's seams, once per page: the engines
// that ride on the tab account's socket and the counts the frame shows.
import { registerChatEngines } from "../chat/cache/index.js";
import { registerOutboxCount } from "../chat/outbox/index.js";
import { registerTaskEngine } from "../tasks/index.js";

/** Fills every seam; returns the removal of all of them. */
export function registerFeatures(): () => void {
  const removals = [registerChatEngines(), registerOutboxCount(), registerTaskEngine()];
  return () => removals.forEach((remove) => remove());
}
