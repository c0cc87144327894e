export { markdownPlainText } from "./plainText";
export { renderMarkdown, renderMentionMarkdown } from "./render";
export { RichText } from "./RichText";
export { type TaskRefOptions, linkTaskRefs } from "./taskRefs";
