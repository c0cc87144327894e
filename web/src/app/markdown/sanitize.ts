// Markdown to sanitised HTML. Every purifier carries the link hook, so every
// caller gets links that open apart from the app. Each holds its settings from
// the start: read anew on every call, they cost more than a short message does.
import DOMPurify, { type Config } from "dompurify";
import { Marked } from "marked";
import { capMarkerRuns, nestingLimitedLexer } from "./nesting";

const markdown = new Marked({
  gfm: true, breaks: true, async: false,
  hooks: { preprocess: capMarkerRuns, provideLexer: nestingLimitedLexer },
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

function purifierWith(config: Config) {
  const purifier = DOMPurify(window);
  purifier.addHook("afterSanitizeAttributes", (node) => {
    if (node.nodeName === "A") {
      node.setAttribute("target", "_blank");
      node.setAttribute("rel", "noopener noreferrer nofollow");
    }
  });
  purifier.setConfig(config);
  return purifier;
}

let purifiers: { media: ReturnType<typeof DOMPurify>; text: ReturnType<typeof DOMPurify>; nodes: ReturnType<typeof DOMPurify> } | null = null;
const purifier = () => (purifiers ??= {
  media: purifierWith(sanitizeConfig(true)),
  text: purifierWith(sanitizeConfig(false)),
  nodes: purifierWith({ ...sanitizeConfig(false), RETURN_DOM_FRAGMENT: true }),
});

export function markdownToHtml(text: string): string {
  return markdown.parse(text, { async: false });
}

export function sanitizeHtml(html: string, withMedia: boolean): string {
  return (withMedia ? purifier().media : purifier().text).sanitize(html) as unknown as string;
}

/** Sanitised nodes without media, for a caller that rewrites them before they are written out. */
export function sanitizeToNodes(html: string): DocumentFragment {
  return purifier().nodes.sanitize(html) as unknown as DocumentFragment;
}
