import { markMentionsIn, mentionPattern } from "./mentions";
import { markdownToHtml, sanitizeHtml, sanitizeToNodes } from "./sanitize";
import { type TaskRefOptions, linkTaskRefsIn } from "./taskRefs";
import { parseFragment } from "./textNodes";
import "./rich.css";

/** User text as safe HTML. */
export function renderMarkdown(text: string): string {
  return sanitizeHtml(markdownToHtml(text), true);
}

// One line of letters, digits, spaces and plain punctuation, beginning with a
// letter or digit and ending without a space: no Markdown, link, mention or task
// reference can be in it, so it is one paragraph of itself. Not a numbered list
// ("1. ", "2) ") and no "www." address.
const PLAIN = /^[\p{L}\p{N}](?:[\p{L}\p{N} ,.!?']*[\p{L}\p{N},.!?'])?$/u;
const NOT_PLAIN = /^\p{N}+[.)]|www\./iu;

/** The HTML of plain prose, the same as the whole pipeline makes of it; null for anything else. */
export function plainParagraph(text: string): string | null {
  return PLAIN.test(text) && !NOT_PLAIN.test(text) ? `<p>${text}</p>\n` : null;
}

/**
 * Chat and comment text as safe HTML without media, with task references
 * linked and mentions of the given names marked. Plain prose skips the Markdown
 * parser and the sanitiser, which cost a list of messages more than its layout.
 */
export function renderMentionMarkdown(
  text: string,
  names: readonly string[],
  moreNames: readonly string[] = [],
  taskRefs?: TaskRefOptions,
): string {
  return plainParagraph(text) ?? renderMentionMarkdownFully(text, names, moreNames, taskRefs);
}

/** The whole pipeline, whatever the text. */
export function renderMentionMarkdownFully(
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
