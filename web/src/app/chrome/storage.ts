// Local storage of the chrome: reads fall back to defaults, writes ignore failures.

export const SIDEBAR_KEY = "vorpin.sidebar.expanded.v2";
export const ALERTS_NUDGE_KEY = "vorpin.alertsNudge";
export const spaceNavigationKey = (personId: string) => "vorpin.space-navigation." + personId;
export const navigationKey = (personId: string) => "vorpin.navigation." + personId;

export function readLocal(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeLocal(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Nothing remembered is the fallback.
  }
}

export function readJson(key: string): unknown {
  const text = readLocal(key);
  if (text === null) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

export interface StoredNavigation {
  project: string;
  scope: string | null;
}

/** The workspace and Space last visited, as the workspace frame writes it. */
export function readNavigation(personId: string): StoredNavigation | null {
  const value = readJson(navigationKey(personId));
  if (!value || typeof value !== "object") return null;
  const { project, scope } = value as Record<string, unknown>;
  if (typeof project !== "string") return null;
  return { project, scope: typeof scope === "string" ? scope : null };
}

/** "99+" for anything above 99. */
export function countText(n: number): string {
  return n > 99 ? "99+" : String(n);
}
