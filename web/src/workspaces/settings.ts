// Build settings of the workspace screens.

function setting(value: unknown, fallback: string): string {
  return typeof value === "string" && value.trim() !== "" ? value.trim() : fallback;
}

/** Where people write about a suspended workspace. */
export const supportEmail: string = setting(import.meta.env.VITE_SUPPORT_EMAIL, "support@vorpin.io");
