import { describe, expect, it } from "vitest";
import { plainParagraph, renderMarkdown, renderMentionMarkdown, renderMentionMarkdownFully } from "./render";
import { MARKDOWN_NESTING_LIMIT } from "./nesting";
import { linkTaskRefs } from "./taskRefs";

const dom = (html: string): HTMLElement => {
  const div = document.createElement("div");
  div.innerHTML = html;
  return div;
};

const mentions = (html: string) => [...dom(html).querySelectorAll(".mention")].map((el) => el.textContent);
const taskLinks = (html: string) =>
  [...dom(html).querySelectorAll("a.task-ref")].map((a) => [a.getAttribute("href"), a.textContent]);

describe("renderMarkdown", () => {
  it("renders GitHub-flavoured Markdown with single line breaks", () => {
    const root = dom(renderMarkdown("**bold** ~~gone~~\nnext line\n\n| a | b |\n|---|---|\n| 1 | 2 |"));
    expect(root.querySelector("strong")?.textContent).toBe("bold");
    expect(root.querySelector("del")?.textContent).toBe("gone");
    expect(root.querySelector("p br")).not.toBeNull();
    expect(root.querySelector("table td")?.textContent).toBe("1");
  });

  it.each([
    ["an inline link", "[site](https://example.com)"],
    ["an autolink", "see https://example.com now"],
    ["a raw HTML link", '<a href="https://example.com" target="_self" rel="opener">x</a>'],
  ])("%s opens in a new window without opener or referrer", (_, text) => {
    const link = dom(renderMarkdown(text)).querySelector("a")!;
    expect(link.getAttribute("target")).toBe("_blank");
    expect(link.getAttribute("rel")).toBe("noopener noreferrer nofollow");
  });

  it.each([
    ["script", "<script>alert(1)</script>", "script"],
    ["event handler", '<img src="x" onerror="alert(1)">', "[onerror]"],
    ["javascript link", "[x](javascript:alert(1))", "a[href^=javascript]"],
    ["iframe", '<iframe src="https://example.com"></iframe>', "iframe"],
    ["form controls", "<form><input><button>b</button><textarea></textarea><select></select></form>", "form, input, button, textarea, select"],
    ["style element", "<style>body{display:none}</style>", "style"],
    ["style attribute", '<p style="color:red">x</p>', "[style]"],
    ["srcset", '<img src="a.png" srcset="b.png 2x">', "[srcset]"],
    ["data attribute", '<p data-x="1">x</p>', "[data-x]"],
    ["base and meta", '<base href="https://evil.example/"><meta http-equiv="refresh" content="0">', "base, meta"],
    ["object and embed", '<object data="x"></object><embed src="x">', "object, embed"],
  ])("removes %s", (_, text, selector) => {
    expect(dom(renderMarkdown(text)).querySelector(selector)).toBeNull();
  });

  it("keeps images in plain Markdown but not in mention text", () => {
    expect(dom(renderMarkdown("![cat](https://example.com/cat.png)")).querySelector("img")).not.toBeNull();
    const html = renderMentionMarkdown('![cat](https://example.com/cat.png) <svg></svg><video src="v"></video><audio src="a"></audio><math></math>', []);
    expect(dom(html).querySelector("img, svg, video, audio, source, math")).toBeNull();
  });
});

describe("mentions", () => {
  it("marks the longest name first and every case of it", () => {
    expect(mentions(renderMentionMarkdown("@Ann Lee and @ann", ["Ann"], ["Ann Lee"]))).toEqual(["@Ann Lee", "@ann"]);
  });

  it.each([
    ["a longer word", "hi @Annex", []],
    ["a hyphenated name", "hi @Ann-Marie", []],
    ["an underscore", "hi @Ann_2", []],
    ["a digit", "hi @Ann2", []],
    ["a code span", "`@Ann` and @Ann", ["@Ann"]],
    ["a code block", "```\n@Ann\n```", []],
    ["a link", "[@Ann](https://example.com)", []],
    ["punctuation after", "thanks @Ann, and @Ann!", ["@Ann", "@Ann"]],
    ["a non-Latin letter after", "@Annö", []],
  ])("with %s", (_, text, expected) => {
    expect(mentions(renderMentionMarkdown(text, ["Ann"]))).toEqual(expected);
  });

  it("merges, trims and drops empty names; a name with pattern characters matches literally", () => {
    expect(mentions(renderMentionMarkdown("@Bo (C++) @Bo @x", ["  Bo  ", "", "   "], ["Bo", "Bo (C++)"]))).toEqual([
      "@Bo (C++)",
      "@Bo",
    ]);
    expect(mentions(renderMentionMarkdown("@Bo.x", ["B."]))).toEqual([]);
  });

  it("matches names against the text, not its HTML escapes", () => {
    expect(mentions(renderMentionMarkdown("ask @Tom & Jerry <3", ["Tom & Jerry"]))).toEqual(["@Tom & Jerry"]);
  });

  it("leaves text alone without names", () => {
    expect(renderMentionMarkdown("hi @Ann", [])).toBe(renderMentionMarkdown("hi @Ann", [""]));
    expect(mentions(renderMentionMarkdown("hi @Ann", []))).toEqual([]);
  });
});

describe("task references", () => {
  const titles: Record<number, string> = { 12: "Fix the login", 7: "x".repeat(49), 8: "y".repeat(48) };
  const refs = { base: "/p/abc", title: (n: number) => titles[n] };

  it.each([
    ["#12, then", [["/p/abc/tasks?n=12", "#12 Fix the login"]]],
    ["(#12)", [["/p/abc/tasks?n=12", "#12 Fix the login"]]],
    ["#12", [["/p/abc/tasks?n=12", "#12 Fix the login"]]],
    ["end #12.", [["/p/abc/tasks?n=12", "#12 Fix the login"]]],
    ["#99 has no title", [["/p/abc/tasks?n=99", "#99"]]],
    ["#000012 keeps its digits", [["/p/abc/tasks?n=12", "#000012 Fix the login"]]],
    ["a#12", []],
    ["#1234567", []],
    ["#12a", []],
    ["#12-b", []],
    ["`#12`", []],
    ["```\n#12\n```", []],
    ["[#12](https://example.com)", []],
  ])("%j", (text, expected) => {
    expect(taskLinks(renderMentionMarkdown(text, [], [], refs))).toEqual(expected);
  });

  it("cuts titles longer than 48 characters to 47 and an ellipsis", () => {
    const [[, long]] = taskLinks(renderMentionMarkdown("#7", [], [], refs)) as [string, string][];
    expect(long).toBe("#7 " + "x".repeat(47) + "…");
    const [[, exact]] = taskLinks(renderMentionMarkdown("#8", [], [], refs)) as [string, string][];
    expect(exact).toBe("#8 " + "y".repeat(48));
  });

  it("renders a task title as text, never as markup", () => {
    const evil = { base: "/p/abc", title: () => "<img src=x onerror=alert(1)>" };
    const html = renderMentionMarkdown("see #3", [], [], evil);
    const root = dom(html);
    expect(root.querySelector("img, script, [onerror]")).toBeNull();
    expect(root.querySelector("a.task-ref")?.textContent).toBe("#3 <img src=x onerror=alert(1)>");
    expect(html).toContain("&lt;img src=x onerror=alert(1)&gt;");
  });

  it("refuses a base that is not a web address or a same-site path", () => {
    for (const base of ["javascript:alert(1)//", "//evil.example", "data:text/html,x"]) {
      expect(taskLinks(renderMentionMarkdown("#12", [], [], { base, title: () => "t" }))).toEqual([]);
    }
    expect(taskLinks(renderMentionMarkdown("#12", [], [], { base: "https://app.example/p/a", title: () => undefined }))).toEqual([
      ["https://app.example/p/a/tasks?n=12", "#12"],
    ]);
  });

  it("does not mark a mention inside a linked task title", () => {
    const html = renderMentionMarkdown("@Ann #12", ["Ann"], [], { base: "/p/a", title: () => "ask @Ann" });
    expect(mentions(html)).toEqual(["@Ann"]);
  });

  it("links references in given HTML without touching its markup", () => {
    const html = linkTaskRefs("<p>#12 and <code>#13</code> &lt;b&gt;</p>", refs);
    expect(taskLinks(html)).toEqual([["/p/abc/tasks?n=12", "#12 Fix the login"]]);
    expect(dom(html).querySelector("b")).toBeNull();
    expect(dom(html).textContent).toContain("<b>");
  });
});

/** How many elements matching `selector` sit inside one another, at most. */
function depthOf(root: Element, selector: string): number {
  let deepest = 0;
  for (const el of root.querySelectorAll(selector)) {
    let depth = 0;
    for (let at: Element | null = el; at && at !== root; at = at.parentElement) if (at.matches(selector)) depth += 1;
    deepest = Math.max(deepest, depth);
  }
  return deepest;
}

describe("nesting", () => {
  const limit = MARKDOWN_NESTING_LIMIT;

  it.each([
    ["quotes at the limit", "> ".repeat(limit) + "x", "blockquote", limit, "x"],
    ["quotes one past the limit", "> ".repeat(limit + 1) + "x", "blockquote", limit, "> x"],
    ["lists at the limit", "- ".repeat(limit) + "x", "ul", limit, "x"],
    ["lists past the limit", "- ".repeat(limit + 3) + "x", "ul", limit, "- - - x"],
    ["numbered lists past the limit", "1. ".repeat(limit + 1) + "x", "ol", limit, "1. x"],
    ["struck runs past the limit", "~~a ".repeat(limit + 1) + "x" + " b~~".repeat(limit + 1), "del", limit, "a ~~a x b~~ b"],
  ])("%s keep the structure up to the limit and show the rest as text", (_, text, selector, depth, innermost) => {
    const root = dom(renderMarkdown(text));
    expect(depthOf(root, selector)).toBe(depth);
    const deepest = [...root.querySelectorAll(selector)].find((el) => el.querySelector(selector) === null)!;
    expect(deepest.textContent!.trim()).toBe(innermost);
  });

  it("keeps ordinary nesting, a long thematic break and fenced code as they are", () => {
    const root = dom(renderMarkdown("> quoted\n> - one\n>   - two\n>     - **three**"));
    expect(root.querySelector("blockquote ul ul ul strong")?.textContent).toBe("three");
    expect(dom(renderMarkdown("- ".repeat(limit + 4))).querySelector("hr")).not.toBeNull();
    const fenced = "```\n" + "> ".repeat(limit + 2) + "x\n```";
    expect(dom(renderMarkdown(fenced)).querySelector("pre code")?.textContent).toBe("> ".repeat(limit + 2) + "x\n");
  });

  // Bodies a chat message may carry (20,000 characters at most) that ran the parser out of stack.
  it.each([
    ["10,000 quote marks", ">".repeat(10_000), "blockquote"],
    ["5,000 nested list items", "- ".repeat(5_000) + "x", "ul"],
    ["quote and list markers mixed", "> - ".repeat(4_000) + "x", "blockquote"],
    ["10,000 quote marks and a lazy line", ">".repeat(10_000) + "\nlazy", "blockquote"],
    ["5,000 nested list items and a continued line", "- ".repeat(5_000) + "x\n  y", "ul"],
    ["140 lists nested by indentation", Array.from({ length: 140 }, (_, i) => " ".repeat(2 * i) + "- x").join("\n"), "ul"],
    ["6,000 numbered items", "1. ".repeat(6_000), "ol"],
    ["4,000 nested strong runs", "**a ".repeat(4_000) + "x" + " b**".repeat(4_000), "strong"],
    ["4,000 nested struck runs", "~~a ".repeat(4_000) + "x" + " b~~".repeat(4_000), "del"],
  ])("renders %s within the limit, as mention text too", (_, text, selector) => {
    for (const html of [renderMarkdown(text), renderMentionMarkdown(text, ["Ann"], [], { base: "/p/x", title: () => undefined })]) {
      const root = dom(html);
      expect(depthOf(root, selector)).toBeLessThanOrEqual(limit);
      expect(root.textContent!.length).toBeGreaterThan(0);
    }
  });

  it("shows the text past the limit as written, never as markup", () => {
    const root = dom(renderMarkdown("> ".repeat(limit + 1) + "<img src=x onerror=alert(1)> **bold** [a](https://x.example) &amp;\nnext line"));
    const deepest = root.querySelectorAll("blockquote")[limit - 1]!;
    expect(deepest.textContent).toContain("> <img src=x onerror=alert(1)> **bold** [a](https://x.example) &amp;");
    expect(deepest.querySelector("a")).toBeNull();
    expect(deepest.querySelector("img, strong")).toBeNull();
    expect(deepest.querySelector("br")).not.toBeNull();
  });
});

describe("plain prose", () => {
  const names = ["Mina", "Ann Lee"];
  const refs = { base: "/p/ab12", title: () => "A task" };

  it.each([
    "Message 1234",
    "ok",
    "Thanks, see you at 3!",
    "Can we ship this by Friday?",
    "It's done. Shipping now.",
    "Mina will call later",
    "Ça marche, à demain",
    "東京で会いましょう",
    "Version 2 is out",
    "a",
    "9",
  ])("%s is one paragraph, the same as the whole pipeline makes of it", (text) => {
    const fast = plainParagraph(text);
    expect(fast).not.toBeNull();
    expect(fast).toBe(renderMentionMarkdownFully(text, names, [], refs));
    expect(renderMentionMarkdown(text, names, [], refs)).toBe(fast);
  });

  it.each([
    ["a numbered list", "1. first"],
    ["a list with a parenthesis", "2) second"],
    ["a bare web address", "see www.example.com"],
    ["an address with a scheme", "see https://example.com"],
    ["a mention", "ask @Mina"],
    ["a task reference", "done in #12"],
    ["emphasis", "this is *big*"],
    ["a heading", "# Title"],
    ["a quote", "> said"],
    ["code", "run `make`"],
    ["a second line", "one\ntwo"],
    ["leading spaces (code)", "    indented"],
    ["a trailing space", "ends with space "],
    ["an entity", "fish &amp; chips"],
    ["markup", "a <b>bold</b> move"],
    ["an empty text", ""],
  ])("%s goes through the whole pipeline", (_, text) => {
    expect(plainParagraph(text)).toBeNull();
    expect(renderMentionMarkdown(text, names, [], refs)).toBe(renderMentionMarkdownFully(text, names, [], refs));
  });
});
