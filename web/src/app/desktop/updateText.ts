// What the update banner says, and what it sends to the shell's log on failure.

export const UPDATE_TEXT = {
  installed: "The update was installed. Quit Vorpin and open it again to finish.",
  storeManaged:
    "Updates for this edition of Vorpin are managed by Microsoft Store. Open Store → Library to check for updates.",
  none: "No newer desktop installer is available on this channel.",
  checkFailed: "Updates could not be checked. Try again later.",
  downloading: "Downloading and verifying the update…",
  installFailed:
    "The update could not be installed. Your current version is still available. Details were saved to the Vorpin log.",
  updateAndRestart: "Update and restart",
} as const;

export const readyText = (version: string) =>
  `Vorpin ${version} is ready. Save your work and finish calls before restarting.`;

export const noneText = (version: string | null) =>
  UPDATE_TEXT.none + (version ? ` Installed version: ${version}.` : "");

const DETAIL_LIMIT = 1200;

/** The error for the log: download addresses (which may carry tokens) masked, and bounded. */
export function updateFailureDetail(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  const masked = text.replace(/https?:\/\/\S*/gi, "[download URL]");
  return Array.from(masked).slice(0, DETAIL_LIMIT).join("");
}
