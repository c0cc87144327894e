// The due time on the assignee's own clock, for when they live elsewhere.

/** ", 09:00 on Saturday for Sam." when the zones differ, else null. */
export function theirClock(dueIso: string | null, theirZone: string | null | undefined, viewerZone: string, firstName: string): string | null {
  if (!dueIso || !theirZone || theirZone === viewerZone) return null;
  const at = new Date(dueIso);
  try {
    const clock = new Intl.DateTimeFormat("en-GB", { hour: "2-digit", minute: "2-digit", hourCycle: "h23", timeZone: theirZone }).format(at);
    const weekday = new Intl.DateTimeFormat("en-GB", { weekday: "long", timeZone: theirZone }).format(at);
    return ", " + clock + " on " + weekday + " for " + firstName + ".";
  } catch {
    // A zone name the browser does not know.
    return null;
  }
}

export const viewerZone = () => Intl.DateTimeFormat().resolvedOptions().timeZone;
