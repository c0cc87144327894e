import { replaceInProse } from "./textNodes";

// A Unicode pattern allows escapes of syntax characters only; "\-" would not compile.
const escapeRegExp = (text: string): string => text.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");

/** The pattern for "@" + any of the names, or null when there are none. */
export function mentionPattern(...lists: readonly (readonly string[])[]): RegExp | null {
  const names = [...new Set(lists.flat().map((name) => name.trim()).filter((name) => name !== ""))];
  if (names.length === 0) return null;
  // Longest first, so "@Ann Lee" is taken whole rather than as "@Ann".
  names.sort((a, b) => b.length - a.length);
  return new RegExp(`@(?:${names.map(escapeRegExp).join("|")})(?![\\p{L}\\p{N}_-])`, "giu");
}

export function markMentionsIn(root: Node, pattern: RegExp): void {
  replaceInProse(root, pattern, (match) => {
    const span = document.createElement("span");
    span.className = "mention";
    span.textContent = match[0];
    return span;
  });
}
