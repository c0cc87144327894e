import { describe, expect, it } from "vitest";
import { markdownPlainText } from "./plainText";

describe("markdownPlainText", () => {
  it.each([
    ["# Title\n\nBody", "Title Body"],
    ["### Deep heading", "Deep heading"],
    ["- one\n* two\n+ three", "one two three"],
    ["1. first\n2) second", "first second"],
    ["> quoted\n> > nested", "quoted nested"],
    ["**bold** __strong__ *it* _em_ ~~gone~~ `code`", "bold strong it em gone code"],
    ["snake_case_name stays", "snake_case_name stays"],
    ["2 * 3 * 4", "2 * 3 * 4"],
    ["before\n```js\nconst x = 1;\n```\nafter", "before code after"],
    ["~~~\nhidden\n~~~", "code"],
    ["open fence\n```\nnever closed", "open fence code"],
    ["![a cat](https://x/cat.png) and [a link](https://x)", "a cat and a link"],
    ["<b>bold</b> <br/>text", "bold text"],
    ["  lots   of\n\n\n   space  ", "lots of space"],
    ["#12 is not a heading", "#12 is not a heading"],
  ])("%j -> %j", (text, plain) => {
    expect(markdownPlainText(text)).toBe(plain);
  });
});
