// Estimates as people type them: "1.5h", "90m", "1h 30m", "1,5 hours", "45 min" or a bare number of minutes.

const HOURS = "h|hr|hrs|hour|hours";
const MINUTES = "m|min|mins|minute|minutes";
const SHAPE = new RegExp(`^(?:(\\d+(?:[.,]\\d+)?)\\s*(?:${HOURS}))?\\s*(?:(\\d+(?:[.,]\\d+)?)\\s*(?:${MINUTES}))?$`);

const num = (s: string | undefined) => (s ? Number(s.replace(",", ".")) : 0);

/** Whole minutes, or null for empty, zero or unreadable text. */
export function parseDurationText(text: string): number | null {
  const t = text.trim().toLowerCase();
  if (!t) return null;
  if (/^\d+$/.test(t)) return Number(t) > 0 ? Number(t) : null;
  const m = SHAPE.exec(t);
  if (!m || (m[1] === undefined && m[2] === undefined)) return null;
  const minutes = Math.round(num(m[1]) * 60 + num(m[2]));
  return minutes > 0 ? minutes : null;
}

export function formatMinutes(total: number): string {
  const h = Math.floor(total / 60);
  const m = total % 60;
  if (h && m) return h + "h " + m + "m";
  return h ? h + "h" : m + "m";
}
