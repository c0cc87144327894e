// Durations given in milliseconds.

const pad2 = (n: number): string => String(n).padStart(2, "0");

/** Minutes and two-digit seconds, as under a voice note: "3:07". */
export function formatDuration(ms: number): string {
  const seconds = Math.max(0, Math.round(ms / 1000));
  return `${Math.floor(seconds / 60)}:${pad2(seconds % 60)}`;
}

/** A running clock, "01:02:03"; hours go past 24 rather than wrapping. */
export function formatClock(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  return `${pad2(hours)}:${pad2(minutes)}:${pad2(seconds % 60)}`;
}

/** Tracked time in whole minutes: "<1m", "45m", "1h 05m". */
export function formatShortDuration(ms: number): string {
  // "Under a minute" is about the time itself, so 30 s must not round up to "1m".
  if (!(ms > 0)) return "0m";
  if (ms < 60_000) return "<1m";
  const minutes = Math.round(ms / 60_000);
  if (minutes < 60) return `${minutes}m`;
  return `${Math.floor(minutes / 60)}h ${pad2(minutes % 60)}m`;
}
