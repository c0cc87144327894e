import { markMentionsIn, mentionPattern } from "./mentions";
import { markdownToHtml, sanitizeHtml, sanitizeToNodes } from "./sanitize";
import { type TaskRefOptions, linkTaskRefsIn } from "./taskRefs";
import { parseFragment } from "./textNodes";
import "./rich.css";

/** User text as safe HTML. */
export function renderMarkdown(text: string): string {
  return sanitizeHtml(markdownToHtml(text), true);
}

/**
 * Chat and comment text as safe HTML without media, with task references
 * linked and mentions of the given names marked.
 */
export function renderMentionMarkdown(
  text: string,
  names: readonly string[],
  moreNames: readonly string[] = [],
  taskRefs?: TaskRefOptions,
): string {
  // The sanitiser's own nodes are rewritten and written out once, not read back from its text.
  const fragment = parseFragment("");
  fragment.content.append(sanitizeToNodes(markdownToHtml(text)));
  if (taskRefs) linkTaskRefsIn(fragment.content, taskRefs);
  const pattern = mentionPattern(names, moreNames);
  if (pattern) markMentionsIn(fragment.content, pattern);
  return fragment.innerHTML;
}
