import { describe, expect, it } from "vitest";
import { cleanText, layoutText, wrapLines, xmlText, type Measure } from "./text.js";

// Every character 0.5 of the font size wide.
const half: Measure = (text, size) => text.length * size * 0.5;

describe("text in an exported drawing", () => {
  it.each([
    ["NUL and other C0 controls go", "a\u0000b\u0001c\u001fd", "abcd"],
    ["tab and line breaks stay", "a\tb\nc\r\nd", "a\tb\nc\r\nd"],
    ["DEL and C1 controls go", "a\u007fb\u0085c\u009fd", "abcd"],
    ["the two non-characters go", "a\ufffeb\uffffc", "abc"],
    ["a lone high surrogate goes", "a\ud83db", "ab"],
    ["a lone low surrogate goes", "a\ude00b", "ab"],
    ["a high surrogate at the end goes", "ab\ud83d", "ab"],
    ["a pair stays whole", "a😀b", "a😀b"],
    ["a pair after a lone high keeps the pair", "\ud83d\ud83d\ude00", "😀"],
    ["ordinary text is untouched", "Q3 plan — ünïcode ✓", "Q3 plan — ünïcode ✓"],
  ])("%s", (_, input, kept) => {
    expect(cleanText(input)).toBe(kept);
  });

  it("escapes markup after cleaning, so the result parses as XML", () => {
    const nasty = 'x < y && "z" > \u0000\ud800 </text><script>';
    const escaped = xmlText(nasty);
    expect(escaped).toBe("x &lt; y &amp;&amp; &quot;z&quot; &gt;  &lt;/text&gt;&lt;script&gt;");
    const doc = new DOMParser().parseFromString(`<t a="${escaped}">${escaped}</t>`, "application/xml");
    expect(doc.getElementsByTagName("parsererror")).toHaveLength(0);
    expect(doc.documentElement.textContent).toBe('x < y && "z" >  </text><script>');
  });
});

describe("text blocks", () => {
  it.each([
    ["words fill a line while they fit", "aa bb cc dd", 30, ["aa bb", "cc dd"]],
    ["a word wider than the box stands alone", "aaaaaaaaaaaa b", 30, ["aaaaaaaaaaaa", "b"]],
    ["line feeds start paragraphs, empty ones kept", "a\n\nb", 100, ["a", "", "b"]],
    ["runs of spaces split once", "a    b", 100, ["a b"]],
  ])("%s", (_, text, width, lines) => {
    expect(wrapLines(text, width, 10, 600, half)).toEqual(lines);
  });

  it.each([
    {
      name: "centred: the block sits around the middle",
      style: { size: 10, padding: 0, colour: "#000" },
      box: { x: 0, y: 0, w: 100, h: 100 },
      want: { size: 10, anchor: "middle", x: 50, ys: [53.3] },
    },
    {
      name: "top-aligned left text starts a padding and a size down",
      style: { size: 10, padding: 14, colour: "#000", align: "left" as const, middle: false },
      box: { x: 10, y: 20, w: 300, h: 100 },
      want: { size: 10, anchor: "start", x: 24, ys: [44] },
    },
    {
      name: "right aligned text ends at the padding",
      style: { size: 10, padding: 14, colour: "#000", align: "right" as const },
      box: { x: 0, y: 0, w: 200, h: 100 },
      want: { size: 10, anchor: "end", x: 186, ys: [53.3] },
    },
  ])("$name", ({ style, box, want }) => {
    const t = layoutText("one", box, style, half);
    expect({ size: t.size, anchor: t.anchor, x: t.x, ys: t.lines.map((l) => l.y) }).toEqual(want);
  });

  it("shrinks the size until the lines fit the height, never under 8", () => {
    // Four paragraphs at 20 need 100 units; the box has 60.
    const fitted = layoutText("a\nb\nc\nd", { x: 0, y: 0, w: 100, h: 60 }, { size: 20, padding: 0, colour: "#000" }, half);
    expect(fitted.size).toBe(12);
    expect(fitted.lines.map((l) => l.y)).toEqual([11.4, 26.4, 41.4, 56.4]);
    const floor = layoutText("a\nb\nc\nd\ne\nf\ng\nh\ni\nj", { x: 0, y: 0, w: 100, h: 20 }, { size: 20, padding: 0, colour: "#000" }, half);
    expect(floor.size).toBe(8);
  });

  it("lays out cleaned text: a control character does not count as a word", () => {
    const t = layoutText("a\u0000\u0001 b", { x: 0, y: 0, w: 1000, h: 100 }, { size: 10, colour: "#000" }, half);
    expect(t.lines.map((l) => l.text)).toEqual(["a b"]);
  });
});
