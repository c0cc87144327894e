// Hands a blob to the browser's downloads as `name`, through a temporary link.
import { clock } from "../api/clock.js";

/** The browser may still be reading the blob when the click returns: its address stays a while. */
export const SAVED_BLOB_LIFETIME_MS = 60_000;

export function saveBlob(blob: Blob, name: string, keepMs = SAVED_BLOB_LIFETIME_MS): void {
  const address = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = address;
  link.download = name;
  link.style.display = "none";
  document.body.append(link);
  try {
    link.click();
  } finally {
    link.remove();
    clock().setTimeout(() => URL.revokeObjectURL(address), keepMs);
  }
}
