// The page zoom of the shell's web views, one factor per person on this device.
export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 2;
const KEY_PREFIX = "vorpin.desktop-zoom.";

const valid = (value: unknown): value is number =>
  typeof value === "number" && Number.isFinite(value) && value >= ZOOM_MIN && value <= ZOOM_MAX;

export function readZoom(personId: string): number {
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(KEY_PREFIX + personId) ?? "null");
    return valid(stored) ? stored : 1;
  } catch {
    return 1;
  }
}

export function storeZoom(personId: string, factor: number): void {
  try {
    localStorage.setItem(KEY_PREFIX + personId, String(factor));
  } catch {
    // The factor then lasts only until the next sign-in.
  }
}

// Whole tenths, so repeated steps never drift into 1.2000000000000002.
const tenths = (value: number) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, Math.round(value * 10) / 10));

/** The factor after a zoom key, or null when the key is no zoom key. */
export function zoomAfterKey(current: number, key: string): number | null {
  if (key === "+" || key === "=") return tenths(current + 0.1);
  if (key === "-") return tenths(current - 0.1);
  if (key === "0") return 1;
  return null;
}

export const zoomText = (factor: number) => `View size ${Math.round(factor * 100)}%`;
export const ZOOM_FAILED_TEXT = "Could not change the view size. Try again.";
