import { markMentionsIn, mentionPattern } from "./mentions";
import { markdownToHtml, sanitizeHtml } from "./sanitize";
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
  const fragment = parseFragment(sanitizeHtml(markdownToHtml(text), false));
  if (taskRefs) linkTaskRefsIn(fragment.content, taskRefs);
  const pattern = mentionPattern(names, moreNames);
  if (pattern) markMentionsIn(fragment.content, pattern);
  return fragment.innerHTML;
}
