// This page as a device of the user in every call request.
export const deviceId: string = crypto.randomUUID();

/** The user id of a room identity: its text up to the first "~". */
export const userOf = (identity: string): string => identity.split("~")[0] ?? identity;

/** A participant's avatar: the `avatar` key of its room metadata's JSON, or none. */
export function avatarOf(metadata: string | undefined): string | null {
  if (!metadata) return null;
  try {
    const value = (JSON.parse(metadata) as { avatar?: unknown } | null)?.avatar;
    return typeof value === "string" && value !== "" ? value : null;
  } catch {
    return null;
  }
}
