// Markdown to sanitised HTML. One purifier instance carries the link hook, so
// every caller gets links that open apart from the app.
import DOMPurify, { type Config } from "dompurify";
import { Marked } from "marked";
import { capMarkerRuns, nestingLimitedLexer } from "./nesting";

const markdown = new Marked({
  gfm: true, breaks: true, async: false,
  hooks: { preprocess: capMarkerRuns, provideLexer: nestingLimitedLexer },
});

const purifier = DOMPurify(window);
purifier.addHook("afterSanitizeAttributes", (node) => {
  if (node.nodeName === "A") {
    node.setAttribute("target", "_blank");
    node.setAttribute("rel", "noopener noreferrer nofollow");
  }
});

const FORBID_TAGS = ["style", "script", "iframe", "object", "embed", "form", "input", "button", "textarea", "select", "link", "meta", "base"];
const MEDIA_TAGS = ["img", "svg", "math", "video", "audio", "source"];

const BASE_CONFIG: Config = {
  FORBID_TAGS,
  FORBID_ATTR: ["style", "srcset"],
  ALLOW_DATA_ATTR: false,
};

/** The sanitiser's settings; `withMedia` false also drops pictures, sound and video. */
export function sanitizeConfig(withMedia: boolean): Config {
  return withMedia ? BASE_CONFIG : { ...BASE_CONFIG, FORBID_TAGS: [...FORBID_TAGS, ...MEDIA_TAGS] };
}

export function markdownToHtml(text: string): string {
  return markdown.parse(text, { async: false });
}

export function sanitizeHtml(html: string, withMedia: boolean): string {
  return purifier.sanitize(html, sanitizeConfig(withMedia));
}
