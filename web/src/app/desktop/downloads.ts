// What the person is told about a download the shell saved (exports, saved files):
// where it went, or why it is not there.
import type { DownloadFailed, DownloadSaved } from "../bridge/contract.js";

export const DOWNLOAD_REFUSED_TEXT =
  "This download was not saved because its file name is not allowed. Rename what you saved and try again.";

export function downloadSavedText(saved: DownloadSaved): string {
  return `Saved ${saved.name} in ${saved.folder}.`;
}

export function downloadFailedText(failed: DownloadFailed): string {
  if (failed.refused || !failed.name) return DOWNLOAD_REFUSED_TEXT;
  return `${failed.name} could not be saved. Check that your download folder has space, then try again.`;
}
