/**
 * The short id in a pasted workspace address or id: the segment after "/p/",
 * cut at its first "-" ("/p/ab12cd34-name/home" gives "ab12cd34"); without
 * "/p/", the last "/"-separated part, cut the same way.
 */
export function workspaceShortId(text: string): string {
  const t = text.trim();
  const at = t.indexOf("/p/");
  const segment = at >= 0 ? (t.slice(at + 3).split(/[/?#]/)[0] ?? "") : (t.split(/[?#]/)[0]!.split("/").filter(Boolean).pop() ?? "");
  return segment.split("-")[0]!.toLowerCase();
}

/** Whether a search text is a pasted workspace address rather than words. */
export const isWorkspaceAddress = (text: string) => text.includes("/p/");
