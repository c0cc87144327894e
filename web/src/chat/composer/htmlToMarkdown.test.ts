import { describe, expect, it } from "vitest";
import { htmlToMarkdown } from "./htmlToMarkdown.js";

describe("htmlToMarkdown", () => {
  it.each([
    ["a link with parentheses", '<a href="https://en.wikipedia.org/wiki/Mercury_(planet)">Mercury</a>', "[Mercury](https://en.wikipedia.org/wiki/Mercury_%28planet%29)"],
    ["bold text with an underscore", "<b>snake_case</b> name", "**snake\\_case** name"],
    ["a javascript: link keeps its text only", '<a href="javascript:alert(1)">click</a>', "click"],
    ["a code block holding three backticks", "<pre>say ```hi```\nnow</pre>", "````\nsay ```hi```\nnow\n````"],
    ["markers inside the white space around them", "a<strong> b </strong>c<em></em>", "a **b** c"],
    ["inline code with a backtick", "<code>a`b</code>", "`aˋb`"],
    ["nested lists, counted and indented", "<ul><li>one<ol><li>x</li><li>y</li></ol></li><li>two</li></ul>", "- one\n  1. x\n  2. y\n- two"],
    ["a heading and a quote", "<h2>Title</h2><blockquote><p>said</p><p>twice</p></blockquote>", "## Title\n\n> said\n> \n> twice"],
    ["no pictures, scripts or styles", '<p>keep<img src="x.png"><script>bad()</script><style>p{}</style></p>', "keep"],
    ["a mailto link with a space", '<a href="mailto:a@b.test?subject=Hi there">mail</a>', "[mail](mailto:a@b.test?subject=Hi%20there)"],
  ])("%s", (_name, html, markdown) => expect(htmlToMarkdown(html)).toBe(markdown));

  it("writes a spreadsheet's table as a Markdown table, padded, with escaped bars and one-line cells", () => {
    const html = `<table>
      <tr><th>Name</th><th>Note</th></tr>
      <tr><td>A|B</td><td>first
        line</td><td>extra</td></tr>
      <tr><td>C</td></tr>
    </table>`;
    expect(htmlToMarkdown(html)).toBe(["| Name | Note |  |", "| --- | --- | --- |", "| A\\|B | first line | extra |", "| C |  |  |"].join("\n"));
  });
});
