// What the frame leaves in local storage for the next visit and the global header.
import { navigationKey, writeLocal } from "../app/chrome/storage.js";

export const LAST_PROJECT_KEY = "vorpin.lastProject";

export function rememberLastProject(ref: string): void {
  writeLocal(LAST_PROJECT_KEY, ref);
}

export function rememberNavigation(personId: string, project: string, scope: string): void {
  writeLocal(navigationKey(personId), JSON.stringify({ project, scope }));
}
