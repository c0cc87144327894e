import { describe, expect, it } from "vitest";
import { renderMarkdown, renderMentionMarkdown } from "./render";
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
